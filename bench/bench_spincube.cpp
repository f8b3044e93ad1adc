// One animation step of the about box's figures at the box's size (81 by 81 pixels), for
// each figure: the 10 ms timer leaves this much room.
#include "about/spincube.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QResizeEvent>

namespace {

void BM_Step(benchmark::State &state)
{
    const int kind = int(state.range(0));
    SpinCubeState::SetRandomSource([kind](int n) { return n == 7 ? kind : n / 2; });
    TSpinCube cube;
    cube.resize(81, 81);
    QResizeEvent resized(QSize(81, 81), QSize(30, 30));
    QCoreApplication::sendEvent(&cube, &resized);
    SpinCubeState::SetRandomSource(nullptr);
    for (auto _ : state) {
        cube.Step();
        benchmark::DoNotOptimize(cube.FrameBitmap.constBits());
    }
    int faces = 0;
    for (const auto &figure : cube.Figures)
        faces += int(figure->Faces.size());
    state.counters["faces"] = faces;
}

} // namespace

// 0 cube, 1 Z, 2 half cube, 3 half cube and Z, 4 ball, 5 pyramid, 6 ring.
BENCHMARK(BM_Step)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The spinning figures and the about box: the faces' centres and normals, the drawing order
// the tree gives from several viewpoints, the shading, the speeds' random walk, the
// scrolling background, rendered frames (saved to OMBREL_FRAME_DIR when it is set), and the
// box's version line and timer.
#include "about/aboutbox.h"
#include "about/spincube.h"

#include "core/globals.h"
#include "ui/main/commandregistry.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <cmath>

namespace {

// Random(n) gives n - 1, except for the figure choice, which gives the kind asked for.
void fixedRandom(int figure = 0, int walk = 500)
{
    // The choices are captured by value, so the source stays valid after this function returns. A
    // walk of 500 leaves the speeds unchanged, which frames() relies on to hold its cube still,
    // while 999 adds 0.00499 at each step.
    SpinCubeState::SetRandomSource([figure, walk](int n) {
        if (n == 7)
            return figure;
        if (n == 1000)
            return walk;
        return n - 1;
    });
}

// Builds a figure directly, without a control or any random choice. The ring is the fallback, so a
// name not listed here also gives a ring.
std::unique_ptr<TKub> makeFigure(const QString &name)
{
    if (name == u"cube")
        return std::make_unique<TKub>();
    if (name == u"half cube")
        return std::make_unique<THalKub>();
    if (name == u"pyramid")
        return std::make_unique<TPyramid>();
    if (name == u"Z")
        return std::make_unique<TZata>();
    if (name == u"ball")
        return std::make_unique<TBoll>();
    return std::make_unique<TRing>();
}

QList<int> drawOrder(TKub &figure)
{
    // WalkTree hands over face pointers in drawing order; each is looked up in Faces and noted by
    // its position counted from 1, the numbering the test tables use.
    QList<int> order;
    figure.WalkTree([&](TMojj *face) {
        for (size_t i = 0; i < figure.Faces.size(); ++i)
            if (figure.Faces[i].get() == face)
                order << int(i + 1);
    });
    return order;
}

bool near(const TPoint3d &p, double x, double y, double z, double tolerance = 1e-4)
{
    // The bounds are inclusive, so a tolerance of 0 asks for exact equality, as vectors() does.
    return std::fabs(p.X - x) <= tolerance && std::fabs(p.Y - y) <= tolerance && std::fabs(p.Z - z) <= tolerance;
}

QString text(const TPoint3d &p)
{
    return QStringLiteral("(%1, %2, %3)").arg(p.X, 0, 'f', 4).arg(p.Y, 0, 'f', 4).arg(p.Z, 0, 'f', 4);
}

// A control as the about box has it: 81 by 81 pixels, its size message received.
std::unique_ptr<TSpinCube> sizedCube(int figure, int size = 81)
{
    // The source has to be in place before the control is built, since the constructor already
    // draws the figure and the starting speeds from it. It stays in place after the return, until
    // a test sets another.
    fixedRandom(figure);
    auto cube = std::make_unique<TSpinCube>();
    cube->resize(size, size);
    // Qt holds back the resize event of a widget that has not been shown, so it is sent by hand.
    // Without it the control would count as unsized and Step would draw nothing.
    QResizeEvent resized(QSize(size, size), QSize(30, 30));
    QCoreApplication::sendEvent(cube.get(), &resized);
    return cube;
}

void saveFrame(const TSpinCube &cube, const QString &name)
{
    const QString dir = qEnvironmentVariable("OMBREL_FRAME_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    // The default scaling repeats pixels without smoothing, so each pixel of the frame becomes a
    // sharp 4 by 4 block and an 81 pixel frame is saved at 324.
    cube.FrameBitmap.scaled(cube.FrameBitmap.size() * 4).save(dir + u'/' + name + QStringLiteral(".png"));
}

} // namespace

class TestSpinCube : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        // Qt Test calls this before every test function and every data row. The frame counter, the
        // light and ShowNormals are shared by all controls, so without the reset one test's steps
        // would alter the next one's expected values.
        SpinCubeState::Reset();
        SpinCubeState::SetRandomSource(nullptr);
    }

    void cleanupTestCase() { SpinCubeState::SetRandomSource(nullptr); }

    void vectors()
    {
        TPoint3d r;
        CrossProduct(TPoint3d(1, 2, 3), TPoint3d(4, 5, 6), r);
        // Worked by hand: (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3). Swapping the operands
        // would flip every sign and turn the normals inwards.
        QVERIFY(near(r, -3, 6, -3, 0));
        QCOMPARE(DotProduct(TPoint3d(1, 2, 3), TPoint3d(4, 5, 6)), 32.0f);
        QCOMPARE(VectorLength(TPoint3d(3, 4, 12)), 13.0f);
        // A zero vector has no direction; it must stay zero and not become NaN through a division
        // by its length.
        TPoint3d zero;
        NormalizePoint(zero);
        QVERIFY(near(zero, 0, 0, 0, 0));
        TPoint3d p(0, 0, 2);
        NormalizePoint(p);
        QVERIFY(near(p, 0, 0, 1, 0));
        // Projection rounds halves to even: Z 0.25 at X 0 is 45 on a 80-pixel view.
        HalfWidth = 40;
        HalfHeight = 40;
        // The viewer looks along X, so screen x comes from Z and screen y from Y. At X 0 one unit
        // is 20 pixels here: 40 + 0.25 * 20 = 45. The next check gives Y and Z opposite signs,
        // which shows that the two are not swapped.
        QCOMPARE(ProjectPoint(TPoint3d(0, 0.25f, 0.25f)), QPoint(45, 45));
        QCOMPARE(ProjectPoint(TPoint3d(0, 0.125f, -0.125f)), QPoint(38, 42)); // 37.5 -> 38, 42.5 -> 42
    }

    // Every face's centre and normal; the normals of the cube, pyramid and Z as the
    // figures were designed, those of the ball and ring by their rules.
    void faceTable_data()
    {
        QTest::addColumn<QString>("figure");
        // Counted from 1. In the ball and ring rows it holds the number of faces instead, and the
        // two lists stay empty.
        QTest::addColumn<int>("face");
        QTest::addColumn<QList<double>>("centre");
        QTest::addColumn<QList<double>>("normal");
        // A side that rises 2.5 over a run of 1 has the normal (2.5, 1) / sqrt(7.25) = (0.928477,
        // 0.371391). One that rises 0.4 gives the same two numbers swapped, so the pyramid and the
        // Z share them. The third value is 1 / sqrt(2), for the slanting face of the Z.
        const double n1 = 0.928477, n2 = 0.371391, h = 0.707107;
        const QList<QPair<QList<double>, QList<double>>> cube{
            {{0, 0, 1}, {0, 0, 1}},  {{0, 0, -1}, {0, 0, -1}}, {{1, 0, 0}, {1, 0, 0}},
            {{-1, 0, 0}, {-1, 0, 0}}, {{0, 1, 0}, {0, 1, 0}},  {{0, -1, 0}, {0, -1, 0}}};
        for (int i = 0; i < 6; ++i)
            QTest::addRow("cube %d", i + 1) << "cube" << i + 1 << cube[i].first << cube[i].second;
        // The half cube has the cube's first four faces in the same order and lacks the two across
        // Y, so it reuses the start of that table.
        for (int i = 0; i < 4; ++i)
            QTest::addRow("half cube %d", i + 1) << "half cube" << i + 1 << cube[i].first << cube[i].second;
        const double third = 1.0 / 6; // the triangles' centres lie a third of the way up
        // With the base at Z -1 and the tip at 1.5, a side's centre is the mean of its corners:
        // (-1 - 1 + 1.5) / 3 = -1/6 in Z, and (1 + 1 + 0) / 3 = 2/3 sideways.
        const QList<QPair<QList<double>, QList<double>>> pyramid{
            {{0, 0, -1}, {0, 0, -1}},
            {{2.0 / 3, 0, -third}, {n1, 0, n2}},
            {{0, -2.0 / 3, -third}, {0, -n1, n2}},
            {{-2.0 / 3, 0, -third}, {-n1, 0, n2}},
            {{0, 2.0 / 3, -third}, {0, n1, n2}}};
        for (int i = 0; i < 5; ++i)
            QTest::addRow("pyramid %d", i + 1) << "pyramid" << i + 1 << pyramid[i].first << pyramid[i].second;
        // Mean height of a triangle with two corners at 1.5 and its tip at 1.9: (1.5 + 1.5 + 1.9)
        // / 3 = 1.6333. The end caps of the Z mirror each other, hence -tz in the last four rows.
        const double tz = 1.5 + 0.4 / 3;
        const QList<QPair<QList<double>, QList<double>>> zata{
            {{0, 0, 1}, {0, 0, 1}},
            {{0, 0, 0}, {0, h, h}},
            {{0, 0, -1}, {0, 0, -1}},
            {{0, 2.0 / 3, tz}, {0, n2, n1}},
            {{2.0 / 3, 0, tz}, {n2, 0, n1}},
            {{0, -2.0 / 3, tz}, {0, -n2, n1}},
            {{-2.0 / 3, 0, tz}, {-n2, 0, n1}},
            {{0, 2.0 / 3, -tz}, {0, n2, -n1}},
            {{2.0 / 3, 0, -tz}, {n2, 0, -n1}},
            {{0, -2.0 / 3, -tz}, {0, -n2, -n1}},
            {{-2.0 / 3, 0, -tz}, {-n2, 0, -n1}}};
        for (int i = 0; i < 11; ++i)
            QTest::addRow("Z %d", i + 1) << "Z" << i + 1 << zata[i].first << zata[i].second;
        QTest::addRow("ball") << "ball" << 120 << QList<double>{} << QList<double>{};
        QTest::addRow("ring") << "ring" << 130 << QList<double>{} << QList<double>{};
    }

    void faceTable()
    {
        QFETCH(QString, figure);
        QFETCH(int, face);
        QFETCH(QList<double>, centre);
        QFETCH(QList<double>, normal);
        std::unique_ptr<TKub> shape = makeFigure(figure);
        if (figure == u"ball" || figure == u"ring") {
            QCOMPARE(int(shape->Faces.size()), face);
            for (size_t i = 0; i < shape->Faces.size(); ++i) {
                const TMojj *f = shape->Faces[i].get();
                // Checked for each face, since shading and the facing tests both work from the
                // normal.
                QVERIFY2(std::fabs(VectorLength(f->Normal) - 1) < 1e-5, qPrintable(QString::number(i)));
                qInfo("%s %d centre %s normal %s", qPrintable(figure), int(i + 1), qPrintable(text(f->Center)),
                      qPrintable(text(f->Normal)));
            }
            if (figure == u"ball") {
                // Each triangle's second corner points towards the pole (0, 0, 2); the band
                // nearest (0, 0, -2) is open.
                float lowest = 2;
                for (const auto &f : shape->Faces) {
                    const auto *t = static_cast<const TFyrkant *>(f.get());
                    QVERIFY(t->Corners[1].Z > t->Corners[0].Z && t->Corners[1].Z > t->Corners[2].Z);
                    for (const TPoint3d &c : t->Corners)
                        lowest = std::min(lowest, c.Z);
                    QCOMPARE(t->Blue, false);
                }
                // The ball has radius 2 and its rings of corners lie pi/11 apart from pole to
                // pole. The lowest ring used is the tenth, at 2 * cos(10 * pi / 11) = -1.919,
                // which leaves the last band out.
                QVERIFY(std::fabs(lowest - 2 * std::cos(10 * M_PI / 11)) < 1e-5);
                // The normals point outwards.
                for (const auto &f : shape->Faces)
                    QVERIFY(DotProduct(f->Normal, f->Center) > 0);
                QVERIFY2(near(shape->Faces[0]->Normal, 0.1420, 0.0380, 0.9891, 1e-3), qPrintable(text(shape->Faces[0]->Normal)));
            } else {
                // The ring has 32 segments, and a flat face's normal points along the middle of
                // its segment: for the first, pi/32 gives (0.9952, 0.0980, 0). Faces 0 to 31 look
                // outwards, 32 to 63 inwards, 64 to 127 alternate between up and down, and the
                // last two are the blue ones: 32 + 32 + 64 + 2 = 130.
                const double d = 2 * M_PI / 32;
                for (int i = 0; i < 32; ++i) {
                    const double mid = (i + 0.5) * d;
                    QVERIFY2(near(shape->Faces[i]->Normal, std::cos(mid), std::sin(mid), 0), qPrintable(QString::number(i)));
                    QVERIFY(near(shape->Faces[32 + i]->Normal, -std::cos(mid), -std::sin(mid), 0));
                    QVERIFY(near(shape->Faces[64 + 2 * i]->Normal, 0, 0, 1));
                    QVERIFY(near(shape->Faces[65 + 2 * i]->Normal, 0, 0, -1));
                }
                for (int i : {128, 129}) {
                    QVERIFY(near(shape->Faces[i]->Normal, 0, 0, 1));
                    QVERIFY(static_cast<const TFyrkant *>(shape->Faces[i].get())->Blue);
                }
                QVERIFY(!static_cast<const TFyrkant *>(shape->Faces[0].get())->Blue);
            }
            return;
        }
        // The table counts faces from 1, the vector from 0.
        const TMojj *f = shape->Faces[face - 1].get();
        qInfo("%s %d centre %s normal %s", qPrintable(figure), face, qPrintable(text(f->Center)),
              qPrintable(text(f->Normal)));
        QVERIFY2(near(f->Center, centre[0], centre[1], centre[2]), qPrintable(text(f->Center)));
        QVERIFY2(near(f->Normal, normal[0], normal[1], normal[2]), qPrintable(text(f->Normal)));
        QCOMPARE(int(shape->Faces.size()), figure == u"cube" ? 6 : figure == u"half cube" ? 4 : figure == u"pyramid" ? 5 : 11);
    }

    // The tree's drawing order from several viewpoints: faces that turn away first.
    void drawingOrder_data()
    {
        QTest::addColumn<QString>("figure");
        QTest::addColumn<char>("axis");
        QTest::addColumn<float>("angle");
        QTest::addColumn<QList<int>>("order");
        // The viewer is on the -X side, so face 3, whose normal is +X, turns away and comes first.
        // Turned 0.4 about Y, face 2 turns away and leads instead; turned 3.0 about Z, nearly half
        // a turn, faces 3 and 4 change places. The places of edge-on faces follow from how the
        // tree is built, so a change there can alter these lists without spoiling the picture.
        QTest::newRow("cube as built") << "cube" << 'x' << 0.0f << QList<int>{3, 6, 5, 4, 2, 1};
        QTest::newRow("cube turned about Z") << "cube" << 'z' << 0.3f << QList<int>{3, 6, 5, 4, 2, 1};
        QTest::newRow("cube turned about Y") << "cube" << 'y' << 0.4f << QList<int>{2, 3, 6, 5, 4, 1};
        QTest::newRow("cube turned half round Z") << "cube" << 'z' << 3.0f << QList<int>{4, 6, 5, 3, 2, 1};
        QTest::newRow("pyramid as built") << "pyramid" << 'x' << 0.0f << QList<int>{2, 5, 4, 3, 1};
    }

    void drawingOrder()
    {
        QFETCH(QString, figure);
        QFETCH(char, axis);
        QFETCH(float, angle);
        QFETCH(QList<int>, order);
        std::unique_ptr<TKub> shape = makeFigure(figure);
        if (axis == 'x')
            shape->RotateX(angle);
        else if (axis == 'y')
            shape->RotateY(angle);
        else
            shape->RotateZ(angle);
        QCOMPARE(drawOrder(*shape), order);
    }

    // For the convex figures, from any viewpoint, no face that turns to the viewer comes
    // before one that turns away.
    void backToFront()
    {
        for (const char *name : {"cube", "pyramid"}) {
            std::unique_ptr<TKub> shape = makeFigure(QString::fromLatin1(name));
            for (int step = 0; step < 200; ++step) {
                // The turns add up over the 200 steps, to 14.2 radians about X alone, or more than
                // two full turns. The three unequal angles keep the views from repeating.
                shape->RotateX(0.071f);
                shape->RotateY(0.043f);
                shape->RotateZ(0.029f);
                // Starts afresh for each view, as the rule holds within one walk only.
                bool seenFacing = false;
                shape->WalkTree([&](TMojj *face) {
                    // Faces within 0.001 of edge-on count as neither, because rounding could put
                    // them on either side and they cover next to nothing on the screen.
                    if (face->Normal.X < -1e-3)
                        seenFacing = true;
                    else if (face->Normal.X > 1e-3)
                        QVERIFY2(!seenFacing, name);
                });
            }
        }
    }

    void shading()
    {
        TKub cube;
        auto face = [&](int n) { return static_cast<TFyrkant *>(cube.Faces[n - 1].get()); };
        // Light at (-10, 10, 0): the +X face is turned away, the -X and +Y faces get 207.
        QCOMPARE(face(3)->FaceColor(), qRgb(120, 120, 40));
        QCOMPARE(face(4)->FaceColor(), qRgb(207, 207, 69));
        QCOMPARE(face(5)->FaceColor(), qRgb(207, 207, 69));
        TRing ring;
        // This blue face looks along Z, at right angles to the light, so it shows its base colour
        // with nothing added.
        QCOMPARE(static_cast<TFyrkant *>(ring.Faces[128].get())->FaceColor(), qRgb(60, 60, 120));
        // A normal grown long stays in range.
        ScalePoint(face(4)->Normal, 10, face(4)->Normal);
        QCOMPARE(face(4)->FaceColor(), qRgb(250, 250, 83));
    }

    void palette()
    {
        fixedRandom();
        TSpinCube cube;
        // Entries 0 to 29 hold the yellow shades and 30 to 49 the blue ones. The ends fit steps of
        // 7 (30 * 7 = 210, blue a third of it) and steps of 5 from 60 (60 + 20 * 5 = 160, blue 90
        // higher).
        QCOMPARE(cube.Palette[0], qRgb(7, 7, 2));
        QCOMPARE(cube.Palette[29], qRgb(210, 210, 70));
        QCOMPARE(cube.Palette[30], qRgb(65, 65, 155));
        QCOMPARE(cube.Palette[49], qRgb(160, 160, 250));
    }

    // The speeds start from the random choices and wander; above 0.1 they stop.
    void speeds()
    {
        std::unique_ptr<TSpinCube> cube = sizedCube(0);
        // Set after the control is built, so the starting speeds come from the first source and
        // only the walk changes. The control must be a sized one, as Step does nothing otherwise.
        fixedRandom(0, 999);
        QVERIFY(std::fabs(cube->SpeedX - 0.0799f) < 1e-6);
        cube->Step();
        QVERIFY(std::fabs(cube->SpeedX - 0.08489f) < 1e-6);
        cube->Step();
        cube->Step();
        cube->Step();
        // Four steps in all: 0.0799 + 4 * 0.00499 = 0.09986, still within the limit. The tolerance
        // is wider here because float errors add up.
        QVERIFY(std::fabs(cube->SpeedX - 0.09986f) < 2e-5);
        // 0.10485 is past 0.1.
        cube->Step();
        // A speed past the limit goes to zero and is not held at 0.1. The walk then starts again
        // from rest, so the next step gives 0.00499.
        QCOMPARE(cube->SpeedX, 0.0f);
        QCOMPARE(cube->SpeedZ, 0.0f);
        cube->Step();
        QVERIFY(std::fabs(cube->SpeedY - 0.00499f) < 1e-6);
        // Below 4 of 10 makes a speed negative.
        SpinCubeState::SetRandomSource([](int n) { return n == 10 ? 3 : 0; });
        TSpinCube negative;
        QCOMPARE(negative.SpeedX, -0.03f);
        QCOMPARE(negative.FigureKind, 0);
    }

    void newFigure_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<int>>("faceCounts");
        QTest::newRow("cube") << 0 << QList<int>{6};
        QTest::newRow("Z") << 1 << QList<int>{11};
        QTest::newRow("half cube") << 2 << QList<int>{4};
        // The one kind that holds two figures, listed in the order in which they are stored.
        QTest::newRow("half cube and Z") << 3 << QList<int>{4, 11};
        QTest::newRow("ball") << 4 << QList<int>{120};
        QTest::newRow("pyramid") << 5 << QList<int>{5};
        QTest::newRow("ring") << 6 << QList<int>{130};
    }

    void newFigure()
    {
        QFETCH(int, kind);
        QFETCH(QList<int>, faceCounts);
        // The constructor picks the figure, so the source must be set first.
        fixedRandom(kind);
        TSpinCube cube;
        QList<int> counts;
        for (const auto &figure : cube.Figures)
            counts << int(figure->Faces.size());
        QCOMPARE(counts, faceCounts);
    }

    void doubleClicks()
    {
        std::unique_ptr<TSpinCube> cube = sizedCube(0);
        QCOMPARE(cube->FigureKind, 0);
        // Changed after the control was built with figure 0, so a 5 can come only from a new draw
        // made by the double click.
        fixedRandom(5);
        QTest::mouseDClick(cube.get(), Qt::LeftButton);
        QCOMPARE(cube->FigureKind, 5);
        QCOMPARE(ShowNormals, false);
        // The right button switches the normals on and off and must not draw a new figure; the
        // source would still give 5, so the kind is compared again at the end.
        QTest::mouseDClick(cube.get(), Qt::RightButton);
        QCOMPARE(ShowNormals, true);
        QTest::mouseDClick(cube.get(), Qt::RightButton);
        QCOMPARE(ShowNormals, false);
        QCOMPARE(cube->FigureKind, 5);
    }

    // The gradient moves down a pixel every four steps and wraps; with H = 80 the counter
    // is back at 0 in the 324th step, whose frame shows the gradient unscrolled.
    void background()
    {
        std::unique_ptr<TSpinCube> cube = sizedCube(0, 80);
        // Before its first size a control draws nothing and keeps its state.
        fixedRandom();
        // The counter is shared, so a step here would also shift the background of the sized
        // control; it must still be 0 afterwards.
        TSpinCube unsized;
        unsized.Step();
        QCOMPARE(FrameCounter, 0);
        QVERIFY(unsized.FrameBitmap.isNull());

        cube->Step();
        QCOMPARE(cube->BackBitmap.pixel(0, 0), qRgb(60, 60, 150));
        QCOMPARE(cube->FrameBitmap.pixel(0, 0), qRgb(60, 60, 150));
        // Band 20 of 41, the lightest about the middle.
        const int a = int(std::nearbyint(std::pow(std::sin(20 / 12.7), 2) * 60));
        QCOMPARE(cube->BackBitmap.pixel(0, 40), qRgb(a + 60, a + 60, a + 150));
        // Eight more steps bring the counter to 9, and 9 / 4 = 2 whole pixels of scroll. Row 0
        // then shows the gradient's row h - 2, and row 2 its row 0. Column 0 is compared because
        // the figure does not reach it.
        for (int i = 1; i < 9; ++i)
            cube->Step();
        QCOMPARE(FrameCounter, 9);
        const QImage second = cube->FrameBitmap;
        const int h = cube->ViewHeight;
        for (int y = 0; y < h; ++y)
            QCOMPARE(second.pixel(0, y), cube->BackBitmap.pixel(0, (y - 2 + h) % h));

        // Set by hand so that the steps below count from a known place. The cycle is 4 * 81 = 324
        // steps: at 323 the counter holds its highest value, and one more step takes it to 0.
        FrameCounter = 0;
        for (int i = 1; i <= 323; ++i)
            cube->Step();
        QCOMPARE(FrameCounter, 323);
        cube->Step();
        QCOMPARE(FrameCounter, 0);
        for (int y = 0; y < h; ++y)
            QCOMPARE(cube->FrameBitmap.pixel(0, y), cube->BackBitmap.pixel(0, y));
    }

    // One frame of each figure, saved for looking at; the unturned cube shows its nearest
    // face in the middle, and its shade follows the light.
    void frames()
    {
        for (int kind = 0; kind < 7; ++kind) {
            std::unique_ptr<TSpinCube> cube = sizedCube(kind);
            for (int i = 0; i < 40; ++i)
                cube->Step();
            // The corner is background, scrolled by the frame counter.
            const int o = FrameCounter / 4;
            // After 40 steps from 0 the scroll is 10, so the top row shows the gradient's row
            // ViewHeight - 10. A scroll of 0 needs its own case, since ViewHeight itself is one
            // past the last row.
            QCOMPARE(cube->FrameBitmap.pixel(0, 0), cube->BackBitmap.pixel(0, o == 0 ? 0 : cube->ViewHeight - o));
            saveFrame(*cube, QStringLiteral("figure-%1").arg(kind));
            ShowNormals = true;
            cube->Step();
            saveFrame(*cube, QStringLiteral("figure-%1-normals").arg(kind));
            // The flag is shared by all controls, so it must be cleared or the next figure's plain
            // picture would show normals too.
            ShowNormals = false;
        }

        // The steps above have moved the light; the expected 207 holds only for its starting
        // place.
        SpinCubeState::Reset();
        std::unique_ptr<TSpinCube> cube = sizedCube(0);
        // With zero speeds and the neutral walk of 500 the cube never turns, so any change of
        // colour comes from the light alone.
        cube->SpeedX = cube->SpeedY = cube->SpeedZ = 0;
        // The light moves after each frame is drawn.
        const auto *nearest = static_cast<const TFyrkant *>(cube->Figures[0]->Faces[3].get());
        const QRgb first = nearest->FaceColor();
        QCOMPARE(first, qRgb(207, 207, 69));
        cube->Step();
        QCOMPARE(cube->FrameBitmap.pixel(40, 40), first);
        saveFrame(*cube, QStringLiteral("cube-still-1"));
        for (int i = 0; i < 149; ++i)
            cube->Step();
        // Read before the step, because the step draws with the light as it stands and moves it
        // afterwards. Read later, the colour would belong to the next frame. This is frame 1 + 149
        // + 1 = 151.
        const QRgb later = nearest->FaceColor();
        cube->Step();
        QCOMPARE(cube->FrameBitmap.pixel(40, 40), later);
        QVERIFY(later != first);
        saveFrame(*cube, QStringLiteral("cube-still-151"));
    }

    // --- the about box ------------------------------------------------------------------

    void versionLine_data()
    {
        QTest::addColumn<QByteArray>("major");
        QTest::addColumn<QByteArray>("minor");
        QTest::addColumn<QString>("line");
        QTest::newRow("given") << QByteArray("1") << QByteArray("23 (build 4)")
                               << QStringLiteral("Version 1.23 (build 4) 2001-08-03");
        // Fills the two global texts that the next row copies, so it has to come first.
        ReadVersionTexts();
        QTest::newRow("the program's") << VersionMajorText << VersionMinorText
                                       << QStringLiteral("Version 0.45 (build 127) 2001-08-03");
    }

    void versionLine()
    {
        QFETCH(QByteArray, major);
        QFETCH(QByteArray, minor);
        QFETCH(QString, line);
        TAboutBox box;
        box.MajorText = major;
        box.MinorText = minor;
        // The placeholder stays until the box is shown, and the line is put together then; texts
        // set after show() would come too late for it.
        QCOMPARE(box.Version->text(), QStringLiteral("Version XXXX AA-BB-CC"));
        box.show();
        QCOMPARE(box.Version->text(), line);
        QCOMPARE(TAboutBox::VersionLine(major, minor), line);
    }

    // The figures advance while the box is visible, and stop when it is minimised or hidden.
    void aboutBoxTimer()
    {
        ReadVersionTexts();
        TAboutBox box;
        QCOMPARE(box.windowTitle(), QStringLiteral("About"));
        QCOMPARE(box.size(), QSize(298, 201));
        QCOMPARE(box.Panel1->size(), QSize(281, 161));
        QCOMPARE(box.SpinCube1->size(), QSize(81, 81));
        QCOMPARE(box.ProductName->text(), QStringLiteral("Ombrel"));
        QCOMPARE(box.Timer1->interval(), 10);
        // Building the box must not start the animation; only showing it does.
        QVERIFY(!box.Timer1->isActive());
        box.show();
        QVERIFY(box.Timer1->isActive());
        const int before = FrameCounter;
        QTRY_VERIFY(FrameCounter >= before + 5);
        // Minimised it stops; restored it goes on.
        box.showMinimized();
        QVERIFY(!box.Timer1->isActive());
        const int minimised = FrameCounter;
        // Fifty milliseconds is time for about five ticks of the 10 ms timer, so one still running
        // would have moved the counter.
        QTest::qWait(50);
        QCOMPARE(FrameCounter, minimised);
        box.showNormal();
        QVERIFY(box.Timer1->isActive());
        QTRY_VERIFY(FrameCounter >= minimised + 5);
        box.OKButton->click();
        QVERIFY(!box.isVisible());
        QVERIFY(!box.Timer1->isActive());
        const int stopped = FrameCounter;
        QTest::qWait(50);
        QCOMPARE(FrameCounter, stopped);
    }

    void command()
    {
        Ui::RegisterAboutBox();
        QVERIFY(Ui::HasCommand(Ui::Commands::About));
        // The box runs modally: close it as soon as it is up.
        QTimer::singleShot(100, [] {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<TAboutBox *>(w))
                    box->OKButton->click();
        });
        QVERIFY(Ui::RunCommand(Ui::Commands::About));
        // A box that was only hidden would still be listed among the top-level widgets, so a count
        // of 0 shows that it was destroyed.
        const QWidgetList windows = QApplication::topLevelWidgets();
        QCOMPARE(std::count_if(windows.begin(), windows.end(), [](QWidget *w) { return qobject_cast<TAboutBox *>(w); }), 0);
    }
};

QTEST_MAIN(TestSpinCube)
#include "tst_spincube.moc"

/*
 * Keeps each figure as a list of faces whose points are turned in place every frame, so no total
 * angle is stored. A figure's constructor adds its faces and links them into a tree once; Compose
 * then varies the speeds, scrolls the background, turns the figures, draws them into an off-screen
 * image and moves the light. paintEvent copies that image to the widget. The projection centre,
 * light, normals switch, frame counter and sine cache are globals, so they outlive a control and
 * are common to them all.
 */
#include "about/spincube.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

#include <chrono>
#include <cmath>
#include <numbers>
#include <random>

int HalfWidth = 40;
int HalfHeight = 40;
TPoint3d LightPoint(-10, 10, 0);
bool ShowNormals = false;
int FrameCounter = 0;

namespace {

// The last angle with its sine and cosine. The valid flag matters at the start: without it an
// angle of 0 would match the blank entry, and its cosine of 0 would collapse points onto the axis.
struct SinCosCache {
    bool valid = false;
    float angle = 0;
    float sine = 0;
    float cosine = 0;
};
SinCosCache rotationCache;

SpinCubeState::RandomSource randomSource;

std::mt19937 &clockSeededGenerator()
{
    // Seeded on the first call only, so later draws continue one sequence.
    static std::mt19937 generator(
        static_cast<std::mt19937::result_type>(std::chrono::system_clock::now().time_since_epoch().count()));
    return generator;
}

// Rounds halves to the even neighbour.
int roundEven(double value)
{
    // nearbyint follows the current rounding mode, by default to nearest with ties to even: 2.5
    // gives 2 and 3.5 gives 4.
    return int(std::nearbyint(value));
}

void sinCos(float t, float &sine, float &cosine)
{
    // A figure's points are turned by the same angle one after another, so the first computes the
    // pair and the rest reuse it. An angle within 0.0003 of the cached one also takes the cached
    // values: 0.0302 after 0.0300 turns by 0.0300.
    if (!rotationCache.valid || std::fabs(double(t) - double(rotationCache.angle)) > 0.0003) {
        rotationCache.valid = true;
        rotationCache.angle = t;
        rotationCache.sine = float(std::sin(double(t)));
        rotationCache.cosine = float(std::cos(double(t)));
    }
    sine = rotationCache.sine;
    cosine = rotationCache.cosine;
}

} // namespace

namespace SpinCubeState {

void SetRandomSource(RandomSource source)
{
    randomSource = std::move(source);
}

int Random(int n)
{
    // Tested before either source is asked, since the distribution needs its upper bound n - 1 to
    // be at least 0.
    if (n <= 0)
        return 0;
    if (randomSource)
        return randomSource(n);
    return std::uniform_int_distribution<int>(0, n - 1)(clockSeededGenerator());
}

// Leaves the random source and the projection centre as they are.
void Reset()
{
    LightPoint = TPoint3d(-10, 10, 0);
    ShowNormals = false;
    FrameCounter = 0;
    rotationCache = SinCosCache();
}

} // namespace SpinCubeState

// --- points and vectors ----------------------------------------------------------------------

void SubPoint(const TPoint3d &a, const TPoint3d &b, TPoint3d &result)
{
    // The new point is complete before it is assigned, so the result may be one of the inputs, as
    // the face constructors rely on when they scale a vector into itself.
    result = TPoint3d(a.X - b.X, a.Y - b.Y, a.Z - b.Z);
}

void AddPoint(const TPoint3d &a, const TPoint3d &b, TPoint3d &result)
{
    result = TPoint3d(a.X + b.X, a.Y + b.Y, a.Z + b.Z);
}

void ScalePoint(const TPoint3d &a, float s, TPoint3d &result)
{
    result = TPoint3d(a.X * s, a.Y * s, a.Z * s);
}

float DotProduct(const TPoint3d &a, const TPoint3d &b)
{
    // Summed in double and rounded to float once, at the end.
    return float(double(a.X) * b.X + double(a.Y) * b.Y + double(a.Z) * b.Z);
}

void CrossProduct(const TPoint3d &a, const TPoint3d &b, TPoint3d &result)
{
    // The order of the operands sets the direction: X cross Y gives +Z, Y cross X gives -Z. The
    // face normals depend on this.
    result = TPoint3d(float(double(a.Y) * b.Z - double(b.Y) * a.Z), float(-(double(a.X) * b.Z - double(b.X) * a.Z)),
                      float(double(a.X) * b.Y - double(b.X) * a.Y));
}

float VectorLength(const TPoint3d &a)
{
    return float(std::sqrt(double(DotProduct(a, a))));
}

void NormalizePoint(TPoint3d &a)
{
    const float length = VectorLength(a);
    // Dividing by a zero length would give NaN coordinates, which would spread into the colours
    // and the tree tests.
    if (length == 0)
        return;
    a = TPoint3d(a.X / length, a.Y / length, a.Z / length);
}

void RotatePointX(TPoint3d &p, float t)
{
    float s, c;
    sinCos(t, s, c);
    // Both new coordinates need both old ones, so neither is stored until both are known.
    const float y = float(double(p.Y) * c - double(p.Z) * s);
    const float z = float(double(p.Y) * s + double(p.Z) * c);
    p.Y = y;
    p.Z = z;
}

void RotatePointY(TPoint3d &p, float t)
{
    float s, c;
    sinCos(t, s, c);
    const float x = float(double(p.X) * c - double(p.Z) * s);
    const float z = float(double(p.X) * s + double(p.Z) * c);
    p.X = x;
    p.Z = z;
}

void RotatePointZ(TPoint3d &p, float t)
{
    float s, c;
    sinCos(t, s, c);
    const float x = float(double(p.X) * c - double(p.Y) * s);
    const float y = float(double(p.X) * s + double(p.Y) * c);
    p.X = x;
    p.Y = y;
}

QPoint ProjectPoint(const TPoint3d &p)
{
    // The scale falls with depth. With HalfWidth 40, a point at Z = 1 lands at 40 + 0.52 * 40 =
    // 60.8, so 61, when X is -1, but at 59.2, so 59, when X is 1.
    const float s = float((1.0 - 0.04 * double(p.X)) * 0.5);
    return QPoint(roundEven(double(p.Z) * s * HalfWidth + HalfWidth), roundEven(double(p.Y) * s * HalfHeight + HalfHeight));
}

// --- faces -----------------------------------------------------------------------------------

TFyrkant::TFyrkant(const TPoint3d &a, const TPoint3d &b, const TPoint3d &c, const TPoint3d &d)
{
    Corners = {a, b, c, d};
    TPoint3d half;
    // The centre is the midpoint of the diagonal from a to c, which holds for a parallelogram with
    // its corners given in order around the edge.
    SubPoint(c, a, half);
    ScalePoint(half, 0.5f, half);
    AddPoint(a, half, Center);
    TPoint3d ab, ad;
    SubPoint(b, a, ab);
    SubPoint(d, a, ad);
    // The corner order decides which side the normal points to. For (1,1,1), (-1,1,1), (-1,-1,1),
    // (1,-1,1) the edges are (-2,0,0) and (0,-2,0), their product is (0,0,4), and the normal
    // becomes (0,0,1), out of the cube.
    CrossProduct(ab, ad, Normal);
    NormalizePoint(Normal);
}

void TFyrkant::RotateX(float t)
{
    for (TPoint3d &p : Corners)
        RotatePointX(p, t);
    // The centre and normal are turned along with the corners instead of being worked out again;
    // lighting and drawing order both read them. The axis passes through the origin, so a
    // direction turns as a point does.
    RotatePointX(Center, t);
    RotatePointX(Normal, t);
}

void TFyrkant::RotateY(float t)
{
    for (TPoint3d &p : Corners)
        RotatePointY(p, t);
    RotatePointY(Center, t);
    RotatePointY(Normal, t);
}

void TFyrkant::RotateZ(float t)
{
    for (TPoint3d &p : Corners)
        RotatePointZ(p, t);
    RotatePointZ(Center, t);
    RotatePointZ(Normal, t);
}

QRgb TFyrkant::FaceColor() const
{
    TPoint3d toLight;
    SubPoint(LightPoint, Center, toLight);
    NormalizePoint(toLight);
    const float x = DotProduct(toLight, Normal);
    // x is the cosine of the angle between the normal and the light. Full light gives 250, 0.5
    // gives 65 + 120 = 185, and a face turned from the light keeps the base of 120.
    int a = x > 0 ? roundEven(double(x) * 130) + 120 : 120;
    // A normal that drifts in length over a long run must not leave the range 120 to 250.
    if (a > 250)
        a = 250;
    if (Blue)
        return qRgb(a / 2, a / 2, a);
    return qRgb(a, a, a / 3);
}

void TFyrkant::Draw(QPainter &painter)
{
    QPolygon polygon;
    for (const TPoint3d &p : Corners)
        polygon << ProjectPoint(p);
    // Width 0 makes a cosmetic pen, one pixel wide under any transformation.
    painter.setPen(QPen(Qt::black, 0));
    painter.setBrush(QColor(FaceColor()));
    painter.drawPolygon(polygon, Qt::OddEvenFill);
    painter.setBrush(Qt::NoBrush);
    if (!ShowNormals)
        return;
    const QPoint centre = ProjectPoint(Center);
    painter.drawRect(centre.x() - 2, centre.y() - 2, 3, 3);
    TPoint3d tip;
    AddPoint(Center, Normal, tip);
    painter.drawLine(centre, ProjectPoint(tip));
}

TTriangel::TTriangel(const TPoint3d &a, const TPoint3d &b, const TPoint3d &c)
{
    Corners = {a, b, c};
    TPoint3d m, half;
    SubPoint(b, a, half);
    ScalePoint(half, 0.5f, half);
    AddPoint(a, half, m);
    TPoint3d toM;
    SubPoint(m, c, toM);
    // Two thirds of the way from c to the middle of ab is the centroid. For (0,0), (3,0), (0,3) in
    // a plane, the middle is (1.5,0) and the centre (1,1).
    ScalePoint(toM, 0.6666667f, toM);
    AddPoint(c, toM, Center);
    TPoint3d ab, ac;
    SubPoint(b, a, ab);
    SubPoint(c, a, ac);
    CrossProduct(ab, ac, Normal);
    NormalizePoint(Normal);
}

std::unique_ptr<TTriangel> TTriangel::CreateBlue(const TPoint3d &a, const TPoint3d &b, const TPoint3d &c)
{
    auto triangle = std::make_unique<TTriangel>(a, b, c);
    triangle->Blue = true;
    return triangle;
}

// --- figures ---------------------------------------------------------------------------------

namespace {

using P = TPoint3d;

void addSquare(std::vector<std::unique_ptr<TMojj>> &faces, const P &a, const P &b, const P &c, const P &d)
{
    faces.push_back(std::make_unique<TFyrkant>(a, b, c, d));
}

void addTriangle(std::vector<std::unique_ptr<TMojj>> &faces, const P &a, const P &b, const P &c)
{
    faces.push_back(std::make_unique<TTriangel>(a, b, c));
}

// The four sides of the cube around the Y axis.
void addCubeSides(std::vector<std::unique_ptr<TMojj>> &faces)
{
    addSquare(faces, P(1, 1, 1), P(-1, 1, 1), P(-1, -1, 1), P(1, -1, 1));
    addSquare(faces, P(1, -1, -1), P(-1, -1, -1), P(-1, 1, -1), P(1, 1, -1));
    addSquare(faces, P(1, 1, 1), P(1, -1, 1), P(1, -1, -1), P(1, 1, -1));
    addSquare(faces, P(-1, 1, -1), P(-1, -1, -1), P(-1, -1, 1), P(-1, 1, 1));
}

} // namespace

TKub::TKub()
{
    addCubeSides(Faces);
    addSquare(Faces, P(1, 1, -1), P(-1, 1, -1), P(-1, 1, 1), P(1, 1, 1));
    addSquare(Faces, P(1, -1, 1), P(-1, -1, 1), P(-1, -1, -1), P(1, -1, -1));
    BuildTree();
}

void TKub::RotateX(float t)
{
    for (auto &face : Faces)
        face->RotateX(t);
}

void TKub::RotateY(float t)
{
    for (auto &face : Faces)
        face->RotateY(t);
}

void TKub::RotateZ(float t)
{
    for (auto &face : Faces)
        face->RotateZ(t);
}

// Needed once per figure: the faces turn together, so which side of one another's planes their
// centres lie on does not change. The first face is the root, and the order of the rest shapes the
// tree.
void TKub::BuildTree()
{
    // Insert walks down existing links, so old ones must be cleared before the faces are linked
    // again.
    for (auto &face : Faces) {
        face->Back = nullptr;
        face->Front = nullptr;
    }
    for (size_t i = 1; i < Faces.size(); ++i)
        Insert(Faces.front().get(), Faces[i].get());
}

void TKub::Insert(TMojj *node, TMojj *face)
{
    for (;;) {
        TPoint3d between;
        SubPoint(node->Center, face->Center, between);
        // A face whose centre lies behind the node's plane, or on it, goes to Back; one on the
        // normal's side goes to Front. Under the cube face with centre and normal (0,0,1), the
        // face centred at (0,0,-1) gives 2 and goes to Back. Only centres are compared, and no
        // face is split. The reference lets the assignment below fill the node's own link.
        TMojj *&link = DotProduct(between, node->Normal) >= 0 ? node->Back : node->Front;
        if (!link) {
            link = face;
            return;
        }
        node = link;
    }
}

void TKub::DrawNode(TMojj *node, const std::function<void(TMojj *)> &visit)
{
    if (!node)
        return;
    // The view looks along +X: a face whose normal has a positive X turns away.
    const TPoint3d view(1, 0, 0);
    const bool away = DotProduct(view, node->Normal) > 0;
    // If the normal points away from the viewer, everything on the Front side is farther off and
    // must be drawn first; otherwise the Back side is. Nearer faces then paint over farther ones.
    DrawNode(away ? node->Front : node->Back, visit);
    // Faces turned away are visited too, so the inside of an open figure shows.
    visit(node);
    DrawNode(away ? node->Back : node->Front, visit);
}

void TKub::WalkTree(const std::function<void(TMojj *)> &visit)
{
    if (!Faces.empty())
        DrawNode(Faces.front().get(), visit);
}

void TKub::Draw(QPainter &painter)
{
    WalkTree([&painter](TMojj *face) { face->Draw(painter); });
}

// The Empty constructor adds no faces; the default one would put the whole cube in first. These
// four sides leave both ends of the Y axis open.
THalKub::THalKub() : TKub(Empty{})
{
    addCubeSides(Faces);
    BuildTree();
}

TPyramid::TPyramid() : TKub(Empty{})
{
    addSquare(Faces, P(1, -1, -1), P(-1, -1, -1), P(-1, 1, -1), P(1, 1, -1));
    // The four triangles share this point; their other corners are those of the square at Z = -1.
    const P top(0, 0, 1.5f);
    addTriangle(Faces, P(1, 1, -1), top, P(1, -1, -1));
    addTriangle(Faces, P(1, -1, -1), top, P(-1, -1, -1));
    addTriangle(Faces, P(-1, -1, -1), top, P(-1, 1, -1));
    addTriangle(Faces, P(-1, 1, -1), top, P(1, 1, -1));
    BuildTree();
}

TZata::TZata() : TKub(Empty{})
{
    const float w = 0.3f;
    const float tip = 1.9f;
    // Three strips, 0.6 deep in X, form a zigzag: one at Z = 1, a diagonal and one at Z = -1. Two
    // shallow four-sided caps follow, their open sides at Z = 1.5 and -1.5 facing the strips.
    addSquare(Faces, P(-w, 1, 1), P(-w, -1, 1), P(w, -1, 1), P(w, 1, 1));
    addSquare(Faces, P(-w, -1, 1), P(w, -1, 1), P(w, 1, -1), P(-w, 1, -1));
    addSquare(Faces, P(-w, 1, -1), P(w, 1, -1), P(w, -1, -1), P(-w, -1, -1));
    addTriangle(Faces, P(1, 1, 1.5f), P(-1, 1, 1.5f), P(0, 0, tip));
    addTriangle(Faces, P(0, 0, tip), P(1, -1, 1.5f), P(1, 1, 1.5f));
    addTriangle(Faces, P(-1, -1, 1.5f), P(1, -1, 1.5f), P(0, 0, tip));
    addTriangle(Faces, P(0, 0, tip), P(-1, 1, 1.5f), P(-1, -1, 1.5f));
    addTriangle(Faces, P(0, 0, -tip), P(-1, 1, -1.5f), P(1, 1, -1.5f));
    addTriangle(Faces, P(1, 1, -1.5f), P(1, -1, -1.5f), P(0, 0, -tip));
    addTriangle(Faces, P(0, 0, -tip), P(1, -1, -1.5f), P(-1, -1, -1.5f));
    addTriangle(Faces, P(-1, -1, -1.5f), P(-1, 1, -1.5f), P(0, 0, -tip));
    BuildTree();
}

TBoll::TBoll() : TKub(Empty{})
{
    const float pi = std::numbers::pi_v<float>;
    const float dA = float(2 * double(pi) / 12);
    const float dB = float(double(pi) / 11);
    const auto point = [](float a, float b) {
        return P(float(2 * std::cos(double(a)) * std::sin(double(b))), float(2 * std::sin(double(a)) * std::sin(double(b))),
                 float(2 * std::cos(double(b))));
    };
    for (int i = 0; i <= 11; ++i) {
        // One triangle for each of 12 sectors in 10 bands, 120 in all, on a sphere of radius 2,
        // with gaps between them. The bands stop at b = 10/11 pi: in an eleventh the two base
        // corners would meet at the pole and leave no area.
        for (int j = 0; j <= 9; ++j) {
            const float a0 = float(i) * dA;
            const float a1 = float(i + 1) * dA;
            const float b0 = float(j) * dB;
            const float b1 = float(j + 1) * dB;
            addTriangle(Faces, point(a1, b1), point((a0 + a1) / 2, b0), point(a0, b1));
        }
    }
    BuildTree();
}

TRing::TRing() : TKub(Empty{})
{
    const float pi = std::numbers::pi_v<float>;
    const float R = 2;
    const float r = 1.9f;
    const float d = float(2 * double(pi) / 32);
    const auto q = [](float rho, float a, float z) {
        return P(float(double(rho) * std::cos(double(a))), float(double(rho) * std::sin(double(a))), z);
    };
    for (int i = 0; i < 32; ++i) {
        const float a0 = float(i) * d, a1 = float(i + 1) * d;
        // The outer wall. The inner wall below takes its Z values the other way round, so its
        // normals point towards the axis.
        addSquare(Faces, q(R, a1, 0.5f), q(R, a0, 0.5f), q(R, a0, -0.5f), q(R, a1, -0.5f));
    }
    for (int i = 0; i < 32; ++i) {
        const float a0 = float(i) * d, a1 = float(i + 1) * d;
        addSquare(Faces, q(r, a1, -0.5f), q(r, a0, -0.5f), q(r, a0, 0.5f), q(r, a1, 0.5f));
    }
    for (int i = 0; i < 32; ++i) {
        const float a0 = float(i) * d, a1 = float(i + 1) * d;
        addSquare(Faces, q(r, a1, 0.5f), q(r, a0, 0.5f), q(R, a0, 0.5f), q(R, a1, 0.5f));
        addSquare(Faces, q(R, a1, -0.5f), q(R, a0, -0.5f), q(r, a0, -0.5f), q(r, a1, -0.5f));
    }
    // The corners sit at 120, 240 and 360 degrees on one rim and at 180, 300 and 420 on the other,
    // so the two triangles are a sixth of a turn apart.
    Faces.push_back(TTriangel::CreateBlue(q(2, 2 * pi / 3, 0.5f), q(2, 4 * pi / 3, 0.5f), q(2, 2 * pi, 0.5f)));
    Faces.push_back(TTriangel::CreateBlue(q(2, pi, -0.5f), q(2, 5 * pi / 3, -0.5f), q(2, 7 * pi / 3, -0.5f)));
    BuildTree();
}

// --- the control -----------------------------------------------------------------------------

TSpinCube::TSpinCube(QWidget *parent) : QWidget(parent)
{
    // paintEvent covers the whole widget, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(30, 30);
    ViewWidth = 80;
    ViewHeight = 80;
    HalfWidth = 40;
    HalfHeight = 40;
    NewFigure();
    // Each starting speed is 0.03 to 0.0799 radians a frame, reversed in 4 cases of 10. The random
    // draws come in a fixed order, figure first, then size and sign for each axis, which a
    // scripted source must follow.
    for (float *speed : {&SpeedX, &SpeedY, &SpeedZ}) {
        *speed = float(SpinCubeState::Random(500)) / 10000 + 0.03f;
        if (SpinCubeState::Random(10) < 4)
            *speed = -*speed;
    }
    for (int k = 0; k < 30; ++k)
        Palette[k] = qRgb(7 * (k + 1), 7 * (k + 1), 7 * (k + 1) / 3);
    for (int k = 0; k < 20; ++k)
        Palette[30 + k] = qRgb(5 * (k + 1) + 60, 5 * (k + 1) + 60, 5 * (k + 1) + 150);
    BackgroundReady = false;
}

TSpinCube::~TSpinCube() = default;

void TSpinCube::NewFigure()
{
    Figures.clear();
    FigureKind = SpinCubeState::Random(7);
    switch (FigureKind) {
    case 0:
        Figures.push_back(std::make_unique<TKub>());
        break;
    case 1:
        Figures.push_back(std::make_unique<TZata>());
        break;
    case 2:
        Figures.push_back(std::make_unique<THalKub>());
        break;
    case 3:
        // Both turn by the same speeds about the same origin and so stay fitted together. Each has
        // its own tree and is drawn whole, the second over the first.
        Figures.push_back(std::make_unique<THalKub>());
        Figures.push_back(std::make_unique<TZata>());
        break;
    case 4:
        Figures.push_back(std::make_unique<TBoll>());
        break;
    case 5:
        Figures.push_back(std::make_unique<TPyramid>());
        break;
    // Takes 6, and any number outside the range that an installed source might return.
    default:
        Figures.push_back(std::make_unique<TRing>());
        break;
    }
}

void TSpinCube::WMSize(int width, int height)
{
    ViewWidth = width;
    ViewHeight = height;
    HalfWidth = width / 2;
    HalfHeight = height / 2;
    // A width or height of 0 leaves both images null, which Compose and paintEvent test for. New
    // images hold no gradient yet, hence the cleared flag.
    FrameBitmap = width > 0 && height > 0 ? QImage(width, height, QImage::Format_RGB32) : QImage();
    BackBitmap = FrameBitmap.isNull() ? QImage() : QImage(width, height, QImage::Format_RGB32);
    BackgroundReady = false;
}

void TSpinCube::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    WMSize(width(), height());
}

void TSpinCube::DrawBackground()
{
    QPainter painter(&BackBitmap);
    const int h = ViewHeight;
    for (int i = 0; i <= 40; ++i) {
        // A band ends where the next begins because both edges use the same formula, so rounding
        // leaves no gaps. The band at i = 40 starts at the bottom edge and falls outside the
        // image.
        const int top = roundEven(double(i) * h / 40);
        const int bottom = roundEven(double(i + 1) * h / 40);
        // The sine runs through about half a wave: a is 0 at i = 0, 60 at i = 20 and 0 again at i
        // = 39. Top and bottom thus match in colour, and the scrolling shows no seam.
        const double s = std::sin(i / 12.7);
        const int a = roundEven(std::fabs(s * s * 60));
        painter.fillRect(QRect(0, top, ViewWidth, bottom - top), QColor(a + 60, a + 60, a + 150));
    }
    BackgroundReady = true;
}

void TSpinCube::Compose()
{
    // Before the first size there is nothing to draw on.
    if (FrameBitmap.isNull() || BackBitmap.isNull())
        return;
    if (!BackgroundReady)
        DrawBackground();
    // Each speed changes by -0.005 to 0.00499 a frame. One that passes 0.1 either way drops to 0
    // and wanders on from rest.
    for (float *speed : {&SpeedX, &SpeedY, &SpeedZ}) {
        *speed += float(SpinCubeState::Random(1000)) / 100000 - 0.005f;
        if (std::fabs(*speed) > 0.1f)
            *speed = 0;
    }
    ++FrameCounter;
    // The gradient moves down one row every four frames.
    int o = FrameCounter / 4;
    if (o > ViewHeight) {
        FrameCounter = 0;
        // This frame would scroll past the end: it shows the gradient unscrolled.
        o = 0;
    }
    const int h = ViewHeight;
    QPainter painter(&FrameBitmap);
    // The rows pushed off the bottom come back at the top: with h = 80 and o = 10, rows 0 to 69 go
    // to 10 to 79, and rows 70 to 79 go to 0 to 9.
    painter.drawImage(QPoint(0, o), BackBitmap, QRect(0, 0, ViewWidth, h - o));
    if (o > 0)
        painter.drawImage(QPoint(0, 0), BackBitmap, QRect(0, h - o, ViewWidth, o));
    for (auto &figure : Figures) {
        // Turns about different axes do not commute, so another order would give another motion.
        figure->RotateX(SpeedX);
        figure->RotateY(SpeedY);
        figure->RotateZ(SpeedZ);
    }
    for (auto &figure : Figures)
        figure->Draw(painter);
    painter.end();
    // Done after drawing, so the first frame has the light at its starting place. A turn about Z
    // takes about 716 frames, one about Y ten times as many.
    RotatePointZ(LightPoint, 0.00877193f);
    RotatePointY(LightPoint, 0.000877193f);
}

void TSpinCube::Step()
{
    Compose();
    // update only queues a repaint; the flag tells paintEvent that this frame is already composed.
    mFramePending = true;
    update();
}

void TSpinCube::paintEvent(QPaintEvent *)
{
    // A repaint the animation did not ask for advances it too.
    if (!mFramePending)
        Compose();
    mFramePending = false;
    QPainter painter(this);
    if (FrameBitmap.isNull())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawImage(0, 0, FrameBitmap);
}

void TSpinCube::mouseDoubleClickEvent(QMouseEvent *event)
{
    // Neither action repaints; the change shows with the next frame. A new figure keeps the
    // current speeds, and the normals switch, being global, stays set for later controls.
    if (event->button() == Qt::LeftButton)
        NewFigure();
    else if (event->button() == Qt::RightButton)
        ShowNormals = !ShowNormals;
    else
        QWidget::mouseDoubleClickEvent(event);
}

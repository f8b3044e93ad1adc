// The about box's picture: one or two figures made of flat faces, rotating about three axes
// at slowly wandering speeds, lit by a light that circles them, drawn back to front through
// a binary space partitioning tree over a vertical gradient that scrolls downwards. All
// geometry is single precision. Window thread only.
//
// Co-ordinates: X is depth (larger is farther away), Y points down the screen, Z right.
#pragma once

#include <QImage>
#include <QRgb>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

class TPoint3d {
public:
    TPoint3d() = default;
    TPoint3d(float x, float y, float z) : X(x), Y(y), Z(z) {}
    TPoint3d(const TPoint3d &other) = default;
    TPoint3d &operator=(const TPoint3d &other) = default;
    float X = 0;
    float Y = 0;
    float Z = 0;
};

// Each routine writes its result into the last point given.
void SubPoint(const TPoint3d &a, const TPoint3d &b, TPoint3d &result);
void AddPoint(const TPoint3d &a, const TPoint3d &b, TPoint3d &result);
void ScalePoint(const TPoint3d &a, float s, TPoint3d &result);
float DotProduct(const TPoint3d &a, const TPoint3d &b);
void CrossProduct(const TPoint3d &a, const TPoint3d &b, TPoint3d &result);
float VectorLength(const TPoint3d &a);
// A point of length 0 stays as it is.
void NormalizePoint(TPoint3d &a);

// Rotation about an axis through the origin, with the shared sine and cosine cache.
void RotatePointX(TPoint3d &p, float t);
void RotatePointY(TPoint3d &p, float t);
void RotatePointZ(TPoint3d &p, float t);
// The screen point of a point, about the projection centre (HalfWidth, HalfHeight).
QPoint ProjectPoint(const TPoint3d &p);

// A face or a figure.
class TMojj {
public:
    virtual ~TMojj() = default;
    virtual void RotateX(float t) {}
    virtual void RotateY(float t) {}
    virtual void RotateZ(float t) {}
    virtual void Draw(QPainter &painter) {}

    TPoint3d Normal;
    TPoint3d Center;
    // The figure's tree; not owned.
    TMojj *Back = nullptr;
    TMojj *Front = nullptr;
};

// A flat face: four corners (a square) or three (a triangle).
class TFyrkant : public TMojj {
public:
    TFyrkant(const TPoint3d &a, const TPoint3d &b, const TPoint3d &c, const TPoint3d &d);
    void RotateX(float t) override;
    void RotateY(float t) override;
    void RotateZ(float t) override;
    void Draw(QPainter &painter) override;
    // The fill colour under the light as it is now.
    QRgb FaceColor() const;

    std::vector<TPoint3d> Corners;
    bool Blue = false;

protected:
    TFyrkant() = default;
};

class TTriangel : public TFyrkant {
public:
    TTriangel(const TPoint3d &a, const TPoint3d &b, const TPoint3d &c);
    static std::unique_ptr<TTriangel> CreateBlue(const TPoint3d &a, const TPoint3d &b, const TPoint3d &c);
};

// A figure: its faces, the first the root of its tree. This class itself is the cube.
class TKub : public TMojj {
public:
    TKub();
    void RotateX(float t) override;
    void RotateY(float t) override;
    void RotateZ(float t) override;
    void Draw(QPainter &painter) override;
    virtual void BuildTree();
    // The faces in the order they are drawn: the walk the drawing takes.
    void WalkTree(const std::function<void(TMojj *)> &visit);

    std::vector<std::unique_ptr<TMojj>> Faces;

protected:
    struct Empty {};
    explicit TKub(Empty) {}
    void Insert(TMojj *node, TMojj *face);
    void DrawNode(TMojj *node, const std::function<void(TMojj *)> &visit);
};

class THalKub : public TKub {
public:
    THalKub();
};
class TPyramid : public TKub {
public:
    TPyramid();
};
class TZata : public TKub {
public:
    TZata();
};
class TBoll : public TKub {
public:
    TBoll();
};
class TRing : public TKub {
public:
    TRing();
};

// The state shared by every control for the life of the program.
extern int HalfWidth;
extern int HalfHeight;
extern TPoint3d LightPoint;
extern bool ShowNormals;
extern int FrameCounter;

namespace SpinCubeState {
// A random integer from 0 to n - 1. The default draws from a generator seeded from the
// clock; tests install their own. Null restores the default.
using RandomSource = std::function<int(int n)>;
void SetRandomSource(RandomSource source);
int Random(int n);
// The start-up state: light at (-10, 10, 0), no normals, frame counter 0, no cached angle.
void Reset();
} // namespace SpinCubeState

class TSpinCube : public QWidget {
    Q_OBJECT

public:
    explicit TSpinCube(QWidget *parent = nullptr);
    ~TSpinCube() override;

    // Draws one frame and advances the animation.
    void Step();
    virtual void NewFigure();

    QImage FrameBitmap;
    QImage BackBitmap;
    std::vector<std::unique_ptr<TKub>> Figures;
    float SpeedX = 0;
    float SpeedY = 0;
    float SpeedZ = 0;
    int ViewWidth = 80;
    int ViewHeight = 80;
    // The 50 colours the picture is made of: a yellow ramp, then a blue one.
    std::array<QRgb, 50> Palette{};
    bool BackgroundReady = false;
    // Which figure the last NewFigure chose (0 to 6).
    int FigureKind = -1;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void WMSize(int width, int height);
    void DrawBackground();
    void Compose();
    // A frame composed by Step and not yet shown: its repaint does not step again.
    bool mFramePending = false;
};

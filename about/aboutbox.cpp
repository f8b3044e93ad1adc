/*
 * Builds the fixed-size dialog in its constructor and ties the animation to the dialog's
 * visibility. Show, hide and window-state events start and stop one timer, whose ticks call Step
 * on the cube. The version label gets its text when the box is shown, not when it is built, so a
 * caller can change the version texts in between.
 */
#include "about/aboutbox.h"

#include "about/spincube.h"
#include "core/globals.h"
#include "platform/cp1252.h"
#include "ui/main/commandregistry.h"
#include "ui/main/mainform.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

namespace {
constexpr char BuildDate[] = "2001-08-03";
}

TAboutBox::TAboutBox(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      MajorText(VersionMajorText), MinorText(VersionMinorText)
{
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(tr("About"));
    setFixedSize(298, 201);

    Panel1 = new QFrame(this);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setMidLineWidth(1);
    Panel1->setGeometry(8, 8, 281, 161);
    // The lowered outer bevel around the raised panel.
    auto *outer = new QFrame(this);
    outer->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    outer->setGeometry(Panel1->geometry().adjusted(-1, -1, 1, 1));
    // Siblings made later stack on top, so without this the frame would cover Panel1. One pixel
    // larger on each side, it shows only as a rim.
    outer->lower();

    SpinCube1 = new TSpinCube(Panel1);
    SpinCube1->setGeometry(8, 8, 81, 81);

    ProductName = new QLabel(QStringLiteral("Ombrel"), Panel1);
    ProductName->setTextFormat(Qt::PlainText);
    QFont large = ProductName->font();
    large.setBold(true);
    large.setPointSize(large.pointSize() + 4);
    ProductName->setFont(large);
    ProductName->setGeometry(100, 12, 173, 24);

    Version = new QLabel(QStringLiteral("Version XXXX AA-BB-CC"), Panel1);
    Version->setTextFormat(Qt::PlainText);
    Version->setWordWrap(true);
    Version->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Version->setGeometry(100, 40, 173, 49);

    Comments = new QLabel(tr("Free to use, without support or warranty.\nContact: the Ombrel project."), Panel1);
    Comments->setTextFormat(Qt::PlainText);
    Comments->setWordWrap(true);
    Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Comments->setGeometry(8, 96, 265, 38);

    Edit1 = new QLineEdit(QStringLiteral("https://ombrel.example/"), Panel1);
    Edit1->setFrame(false);
    Edit1->setReadOnly(true);
    QPalette buttonColour = Edit1->palette();
    // The button colour makes the field look like a label, while its text can still be selected
    // and copied.
    buttonColour.setColor(QPalette::Base, buttonColour.color(QPalette::Button));
    Edit1->setPalette(buttonColour);
    Edit1->setGeometry(8, 137, 265, 18);

    OKButton = new QPushButton(tr("OK"), this);
    OKButton->setDefault(true);
    OKButton->setGeometry(111, 172, 75, 25);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    Timer1 = new QTimer(this);
    Timer1->setInterval(10);
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TAboutBox::Timer1Timer);

    // Centres on the usable screen area: for 1920 by 1080 at the origin, (959, 539) less (148,
    // 100) puts the corner at (811, 439).
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString TAboutBox::VersionLine(const QByteArray &major, const QByteArray &minor)
{
    return Platform::fromCp1252("Version " + major + '.' + minor + ' ' + BuildDate);
}

void TAboutBox::FormShow()
{
    Version->setText(VersionLine(MajorText, MinorText));
    Timer1->start();
}

void TAboutBox::FormHide()
{
    Timer1->stop();
}

void TAboutBox::Timer1Timer()
{
    SpinCube1->Step();
}

void TAboutBox::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, as on a restore, and needs only the timer;
    // one the program asked for sets the version text too.
    if (!event->spontaneous())
        FormShow();
    else if (!isMinimized())
        Timer1->start();
}

void TAboutBox::hideEvent(QHideEvent *event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        FormHide();
    else
        Timer1->stop();
}

void TAboutBox::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Nothing to paint while minimised: the figures wait.
    if (event->type() == QEvent::WindowStateChange) {
        // The isVisible test keeps a state change on a hidden box from starting the timer.
        if (isMinimized())
            Timer1->stop();
        else if (isVisible())
            Timer1->start();
    }
}

namespace Ui {

void RegisterAboutBox()
{
    // MainForm is read when the command runs, not at registration, which comes before the main
    // window is made. exec returns once the box closes, and the box ends with the handler's scope.
    RegisterCommand(Commands::About, [](int32_t) {
        TAboutBox box(MainForm);
        box.exec();
    });
}

} // namespace Ui

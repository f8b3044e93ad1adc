/*
 * Shows cache hit rates and connection traffic in read-only fields and keeps them current. Refresh
 * does all the reading and formatting, and is called when the window is shown and then by a timer
 * every three seconds. It keeps no earlier values, so each call shows the totals as they stand.
 * The window frees itself on closing only when mFreeWhenClosed is set.
 */
#include "ui/stats/statisticsform.h"

#include "core/caches.h"
#include "core/globals.h"
#include "platform/cp1252.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

QByteArray FormatByteCount(qint64 count)
{
    // The unit changes at 4096 and at 1024000, not at powers of 1024: 4095 gives "4095 Bytes",
    // 4096 gives "4.00 kBytes" and 1024000 gives "1.00 MBytes". An MByte is thus 1000 kBytes here,
    // and the divisor has to match the limit.
    if (count < 4096)
        return QByteArray::number(count) + " Bytes";
    if (count < 1024000)
        return QByteArray::number(double(count) / 1024.0, 'f', 2) + " kBytes";
    return QByteArray::number(double(count) / 1024000.0, 'f', 2) + " MBytes";
}

QByteArray HitRateText(int32_t hits, int32_t misses)
{
    // One operand is widened before the addition, so two large counters cannot overflow 32 bits. A
    // total of 0 is answered separately to avoid dividing by it. Three hits and one miss give
    // "(3/1) 75.00%".
    const qint64 total = qint64(hits) + misses;
    if (total <= 0)
        return "(0/0) 0%";
    return "(" + QByteArray::number(hits) + "/" + QByteArray::number(misses) + ") "
           + QByteArray::number(double(hits) / double(total) * 100.0, 'f', 2) + "%";
}

TStatisiticsForm::TStatisiticsForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("StatisiticsForm"));
    setWindowTitle(QStringLiteral("Statisitics"));
    auto *layout = new QVBoxLayout(this);
    auto field = [this](QFormLayout *form, const QString &label) {
        auto *edit = new QLineEdit(this);
        edit->setReadOnly(true);
        edit->setFrame(false);
        form->addRow(label, edit);
        return edit;
    };
    auto *cache = new QGroupBox(QStringLiteral("Cache"), this);
    auto *cacheForm = new QFormLayout(cache);
    NameFromNumberEdit = field(cacheForm, QStringLiteral("Name from number: "));
    TextStatEdit = field(cacheForm, QStringLiteral("Text stat:"));
    TextBodyEdit = field(cacheForm, QStringLiteral("Text body:"));
    layout->addWidget(cache);
    auto *communication = new QGroupBox(QStringLiteral("Communication"), this);
    auto *commForm = new QFormLayout(communication);
    BytesSentEdit = field(commForm, QStringLiteral("Bytes sent:"));
    BytesReceivedEdit = field(commForm, QStringLiteral("Bytes received:"));
    TransEdit = field(commForm, QStringLiteral("Transactions:"));
    AsyncEdit = field(commForm, QStringLiteral("Async messages:"));
    layout->addWidget(communication);
    CloseButton = new QPushButton(QStringLiteral("Close"), this);
    CloseButton->setDefault(true);
    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(CloseButton, QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });
    Timer1 = new QTimer(this);
    Timer1->setInterval(3000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    Timer1->start();
    // A plain QWidget, unlike a QDialog, does not close on Escape by itself. The shortcut goes
    // through close, so closeEvent runs as it does for the button.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
    resize(350, 207);
}

void TStatisiticsForm::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // The window is still handling its own event here, so deletion is left to the event loop.
    if (mFreeWhenClosed)
        deleteLater();
}

void TStatisiticsForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Refreshing at once spares the user empty or old fields until the next timer tick. Restoring
    // a minimized window is spontaneous and leaves it to the timer.
    if (!event->spontaneous())
        FormShow();
}

void TStatisiticsForm::FormShow() { Refresh(); }

void TStatisiticsForm::Timer1Timer() { Refresh(); }

void TStatisiticsForm::CloseButtonClick() { close(); }

void TStatisiticsForm::Refresh()
{
    auto show = [](QLineEdit *edit, const QByteArray &text) { edit->setText(Platform::fromCp1252(text)); };
    show(NameFromNumberEdit, HitRateText(NameCacheStats.Hits, NameCacheStats.Misses));
    show(TextStatEdit, HitRateText(TextStatCacheStats.Hits, TextStatCacheStats.Misses));
    show(TextBodyEdit, HitRateText(TextCacheStats.Hits, TextCacheStats.Misses));
    // The library counts the connection's traffic; a library without the counters shows 0.
    qint64 sent = 0, received = 0, transactions = 0, async = 0;
    // The local pointer keeps the connection object alive while the raw pointer from the cast is
    // in use. The cast also gives null for a null connection, and the four zeros then stand.
    const ILKCommunicationPtr communication = GetCommunication();
    if (auto *statistics = dynamic_cast<ILKCommunicationStatistics *>(communication.get()))
        statistics->GetStatistics(sent, received, transactions, async);
    show(BytesSentEdit, FormatByteCount(sent));
    show(BytesReceivedEdit, FormatByteCount(received));
    show(TransEdit, QByteArray::number(transactions));
    show(AsyncEdit, QByteArray::number(async));
}

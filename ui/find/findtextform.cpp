/*
 * Searches one conference for texts by author, subject or body and lists the hits. The window
 * copies its fields into a TDialogData and starts a worker thread, which walks the local numbers
 * upwards, fetches in batches ahead of the tests, and posts rows, percentages and its end to the
 * window thread. A worker is held in mWorker while it is the current search, in mStopped once
 * given up, and in mFinished after its end has arrived. It is deleted after its thread has
 * returned, and the window frees itself only when no worker is left in the first two.
 */
#include "ui/find/findtextform.h"

#include "core/caches.h"
#include "core/prompts.h"
#include "core/readingwindow.h"
#include "core/regexp.h"
#include "core/utilities.h"
#include "platform/cp1252.h"
#include "platform/gui/listview.h"
#include "ui/main/mainform.h"
#include "ui/writing/namepicker.h"
#include "ui/controls/itemeditlist.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFocusEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcutEvent>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <deque>
#include <functional>

// Offered in the drop-down of both pattern fields. They are written for the regexp search; with
// that box unticked, a chosen one is looked for as plain text, character by character.
const char *const FindTextPresets[4] = {
    "{[Uu][rR][lL] *\\:}*[a-zA-Z][a-zA-Z0-9]*\\://[a-zA-Z0-9\\?\\=\\+\\.\\-_/~]+",
    "[a-zA-Z0-9\\.]+@[a-zA-Z0-9]+\\.[a-zA-Z0-9\\.]+",
    "{[0-9] *}{[0-9] *}{[0-9] *}*\\-{[0-9] *}{[0-9] *}{[0-9] *}{[0-9] *}{[0-9] *}*",
    "\\(0-90-90-9\\)[0-9 ]+\\-[0-9 ]+",
};

namespace {

// Rows sort with the window's own comparison.
class FindResultItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // The sort column is read from the list, so one item class serves all columns; an item outside
    // a list compares by column 0. Equal rows give false, as a sort needs.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
        return FindListCompare(*this, other, column) < 0;
    }
};

QByteArray cp(const QString &text) { return Platform::toCp1252(text); }

// "&Rcpt:" and "&Regexp search" share Alt+R: Qt then hands the key to each in turn as an
// ambiguous shortcut, which only focuses a check box. Here its turn ticks it, as its own
// mnemonic would.
class MnemonicCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::Shortcut && static_cast<QShortcutEvent *>(event)->isAmbiguous()) {
            setFocus(Qt::ShortcutFocusReason);
            animateClick();
            // An unambiguous Alt+R does not come this way: it goes on to the base class, which
            // clicks the box itself.
            return true;
        }
        return QCheckBox::event(event);
    }
};

// Focus that does not come from the mouse selects the first section, so typed digits
// replace the day (at the end of the text they went into the seconds and were refused).
class DateField : public QDateTimeEdit {
public:
    using QDateTimeEdit::QDateTimeEdit;

protected:
    void focusInEvent(QFocusEvent *event) override
    {
        // The base class sets its own section and selection on focus, so it has to run before the
        // lines below. Focus by Backtab is left as the base class sets it, like focus by mouse.
        QDateTimeEdit::focusInEvent(event);
        if (event->reason() != Qt::MouseFocusReason && event->reason() != Qt::BacktabFocusReason) {
            setCurrentSectionIndex(0);
            setSelectedSection(currentSection());
        }
    }
};

// Return or Enter on a row does what a double click does.
class ReturnActivates : public QObject {
public:
    // The list is the parent and so deletes the filter; the caller can create one with new and
    // keep no pointer.
    ReturnActivates(QTreeWidget *list, std::function<void(QTreeWidgetItem *)> activate)
        : QObject(list), mList(list), mActivate(std::move(activate))
    {
        list->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == mList && event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mList->currentItem()) {
                mActivate(mList->currentItem());
                // Swallows the key, so the list does not act on it too. With no current row the
                // key takes its usual way.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeWidget *mList;
    std::function<void(QTreeWidgetItem *)> mActivate;
};

} // namespace

int FindListCompare(const QTreeWidgetItem &a, const QTreeWidgetItem &b, int column)
{
    // Text numbers compare as numbers, so 9 comes before 10, where a text comparison would put
    // "10" first. The other columns compare as text without regard to case, and equal texts fall
    // back to the number, which keeps one author's rows in number order.
    const int byNumber = CompareNumbers(StrToIntLax(cp(a.text(0))), StrToIntLax(cp(b.text(0))));
    if (column <= 0)
        return byNumber;
    const int byText = a.text(column).compare(b.text(column), Qt::CaseInsensitive);
    return byText != 0 ? byText : byNumber;
}

// --- the worker ------------------------------------------------------------------------------

struct TFindTextFormThread::Compiled {
    // One pair is filled per search: the two regexp states in regexp mode, otherwise the two
    // lower-case strings. Execute builds them once and Matches reads them for every text.
    TRegexpState subject;
    TRegexpState body;
    QString lowerSubject;
    QString lowerBody;
};

TFindTextFormThread::TFindTextFormThread(TFindTextForm *form, const TDialogData &data) : mForm(form), mData(data) {}

TFindTextFormThread::~TFindTextFormThread()
{
    // The thread works on members of this object, so they must outlive it: it is asked to stop and
    // then waited for. Deleting a worker therefore blocks the caller until a request under way has
    // come back.
    Terminate();
    WaitFor(-1);
}

// Runs on the worker thread. After the patterns and the range are set up, each pass of the main
// loop tests one text, steps to the next local number and reports the percentage if it changed.
// Every way out leads to the SearchDone call at the end, also when there is no conference or the
// search was stopped, because the window relies on that notice to free the worker.
void TFindTextFormThread::Execute()
{
    Compiled compiled;
    if (mData.Regexp) {
        // An empty field means no test on that part, so nothing is compiled for it, and Matches
        // checks the same emptiness before using the state.
        if (!mData.SubjectPattern.isEmpty())
            compiled.subject.AddPattern(mData.SubjectPattern, "1");
        if (!mData.BodyPattern.isEmpty())
            compiled.body.AddPattern(mData.BodyPattern, "2");
    } else {
        // Decoded before lower-casing, so that accented letters fold as well as plain ones.
        compiled.lowerSubject = Platform::fromCp1252(mData.SubjectPattern).toLower();
        compiled.lowerBody = Platform::fromCp1252(mData.BodyPattern).toLower();
    }
    const TLyskomConferencePtr conference = mData.Conference;
    // Read once: texts that arrive in the conference during the search are not part of it.
    const int32_t highest = conference ? conference->HighestLocalNo() : 0;
    const int32_t lowest = conference ? conference->LowestLocalNo() : 0;
    // A count of -1 means the whole conference. For numbers 1 to 500 a count of 1000 leaves the
    // start at 1 and a count of 100 moves it to 400. Local numbers are counted, not texts, so gaps
    // use up part of the count. The subtraction is done in 64 bits and cannot overflow.
    if (mData.LastCount != -1 && qint64(highest) - lowest > mData.LastCount)
        mStartLocal = int32_t(qint64(highest) - mData.LastCount);
    else
        mStartLocal = lowest;
    mCurrentLocal = mStartLocal;

    // Batches of (local number, text number) fetched ahead, the first the one being tested:
    // while one is tested, the next one's bodies and the one after it's statuses are on
    // their way, so the worker waits about one round trip per batch (the text map's).
    std::deque<Batch> batches;
    TPostedAhead posted;
    int32_t following = mCurrentLocal; // the first local number not in a batch yet
    // Zero is out of range on purpose: it is the mark for "no further number", both in following
    // and in mCurrentLocal.
    const auto inRange = [&](int32_t local) { return local >= 1 && local <= highest; };
    // Tops the queue up to three batches. On the first call, batch A's statuses are posted, then
    // B's, then A's bodies, then C's statuses and B's bodies. On later calls the front batch has
    // been dropped, so usually one new batch is added and the bodies of the one before it go out.
    const auto fill = [&] {
        while (conference && batches.size() < 3 && inRange(following) && !Terminated()) {
            Batch batch;
            int32_t local = following;
            // Set again only if the batch fills up while a further number exists; if it stays 0,
            // the outer loop ends and no more batches are made.
            following = 0;
            while (!Terminated()) {
                // An entry whose text number is not positive stays in the batch, so that the walk
                // keeps its place, but nothing is fetched or tested for it.
                batch.items.append({local, conference->LocalToGlobal(local)});
                if (local == highest)
                    break;
                local = conference->FindNextExistingText(local + 1, highest);
                if (!inRange(local))
                    break;
                // Tested after the next number has been found, so a full batch hands over a number
                // that is known to start the next one.
                if (batch.items.size() == BatchSize) {
                    following = local;
                    break;
                }
            }
            PostStatusesAhead(posted, batch);
            batches.push_back(std::move(batch));
            // The batch before it has its statuses by now: its bodies go out.
            if (batches.size() >= 2 && !batches[batches.size() - 2].bodiesPosted)
                PostBodiesAhead(posted, batches[batches.size() - 2]);
        }
        // Once no batch follows, nothing waits behind the last ones' bodies.
        for (Batch &batch : batches)
            if (!batch.bodiesPosted && (&batch == &batches.front() || !inRange(following)) && !Terminated())
                PostBodiesAhead(posted, batch);
        // Asks for the front batch alone, as its texts are tested next; the later batches have
        // their requests on the way and are not waited for here.
        if (!batches.empty())
            PrefetchTextsAndStats(batches.front().bodies);
    };
    // Index into the front batch. The entry it points at has to carry mCurrentLocal; the check
    // below drops the batch when it does not.
    qsizetype next = 0;
    while (conference && !Terminated()) {
        if (mCurrentLocal < 1 || mCurrentLocal > highest)
            break;
        // True on the first pass, when no batch exists, and whenever the front batch is used up.
        // Dropping it makes the second batch the front one, whose first number is the one the step
        // at the end of the loop chose.
        if (batches.empty() || next >= batches.front().items.size()
            || batches.front().items[next].first != mCurrentLocal) {
            if (!batches.empty())
                batches.pop_front();
            next = 0;
            fill();
            if (Terminated() || batches.empty())
                break;
        }
        // The reference points into the queue, so it holds for this pass only: batches are added
        // and removed above this line, not below it.
        const QList<QPair<int32_t, int32_t>> &batch = batches.front().items;
        mTextNo = batch[next].second;
        ++next;
        mTextStat = mTextNo > 0 ? GetTextStat(mTextNo) : nullptr;
        // Cheapest test first: Tested needs just the status, while Matches may need the text
        // itself.
        if (mTextStat && Tested(mCurrentLocal, mTextNo, mTextStat) && Matches(mTextNo, mTextStat, compiled)) {
            TFindMatch match;
            match.TextNo = mTextNo;
            GetConfNameOrUnknown(mTextStat->mAuthor, mAuthorName);
            const TLyskomTextPtr text = GetText(mTextNo);
            mSubject = text ? text->Subject() : QByteArray();
            mDateText = DumpDateTime(mTextStat->mCreationTime);
            match.AuthorName = mAuthorName;
            match.Subject = mSubject;
            match.DateText = mDateText;
            // The row travels as a copy. Whether the window still exists is checked on the window
            // thread, where it is also destroyed, so it cannot vanish between the check and the
            // call.
            QPointer<TFindTextForm> form = mForm;
            Core::PostToWindowThread([form, match] {
                if (form)
                    form->AddMatch(match);
            });
        }
        if (Terminated())
            break;
        // Three cases: the next entry of this batch, the first entry of the batch behind it, or no
        // batch left. In the last case a current number at the top becomes 0, which ends the loop
        // at its range check.
        if (next < batch.size())
            mCurrentLocal = batch[next].first;
        else if (batches.size() > 1)
            mCurrentLocal = batches[1].items.first().first;
        else
            mCurrentLocal = mCurrentLocal >= highest ? 0 : conference->FindNextExistingText(mCurrentLocal + 1, highest);
        // A range of a single number keeps the 100, as the division would be by zero. Otherwise
        // the share is measured in local numbers: start 400, highest 500 and current 450 give 50.
        int percent = 100;
        if (highest != mStartLocal)
            percent = int(std::lround(double(qint64(mCurrentLocal) - mStartLocal) * 100.0 / double(qint64(highest) - mStartLocal)));
        // Posting changed values only keeps a long search from flooding the window thread with
        // equal ones.
        if (percent != mLastProgress)
            SetProgress(percent);
    }
    SearchDone();
}

// Decides from the status alone, without the text. PostBodiesAhead and the main loop both use it,
// so bodies are not requested for texts that the loop would pass over. A text created exactly at
// the chosen date passes.
bool TFindTextFormThread::Tested(int32_t localNo, int32_t textNo, const TextStatPtr &status)
{
    Q_UNUSED(textNo);
    if (mData.Date.isValid() && status->mCreationTime < mData.Date)
        return false;
    // Read marks are kept by local number. Without a membership every text counts as unread.
    const bool read = mData.Membership && mData.Membership->IsRead(localNo);
    // With both boxes ticked every text passes, with neither ticked none does. With only the
    // unread box ticked a read text fails the first half.
    return (mData.IncludeRead || !read) && (mData.IncludeUnread || read);
}

// Author, subject and body are alternatives: one hit is enough. The author is compared first
// because that needs no text.
bool TFindTextFormThread::Matches(int32_t textNo, const TextStatPtr &status, const Compiled &compiled)
{
    if (mData.Author > 0 && mData.Author == status->mAuthor)
        return true;
    // With no pattern given, the author was the only criterion, so a text by someone else is no
    // hit and need not be loaded.
    if (mData.SubjectPattern.isEmpty() && mData.BodyPattern.isEmpty())
        return false;
    const TLyskomTextPtr text = GetText(textNo);
    if (!text)
        return false;
    if (mData.Regexp) {
        // RegexpFind reports where and which pattern it found; only its yes or no is used here.
        qsizetype position = 0, length = 0;
        QByteArray label;
        if (!mData.SubjectPattern.isEmpty() && RegexpFind(&compiled.subject, text->Subject(), &position, &length, &label))
            return true;
        return !mData.BodyPattern.isEmpty() && RegexpFind(&compiled.body, text->Body(), &position, &length, &label);
    }
    // The check for emptiness is needed: every string contains the empty one, so an unused field
    // would otherwise match every text.
    if (!compiled.lowerSubject.isEmpty()
        && Platform::fromCp1252(text->Subject()).toLower().contains(compiled.lowerSubject))
        return true;
    return !compiled.lowerBody.isEmpty() && Platform::fromCp1252(text->Body()).toLower().contains(compiled.lowerBody);
}

// Statuses go out a step before the bodies, since they decide which bodies are worth asking for.
void TFindTextFormThread::PostStatusesAhead(TPostedAhead &posted, const Batch &batch)
{
    QList<int32_t> texts;
    for (const auto &[local, text] : batch.items)
        if (text > 0)
            texts.append(text);
    PostTextStatsAhead(posted, texts);
}

void TFindTextFormThread::PostBodiesAhead(TPostedAhead &posted, Batch &batch)
{
    // Set before anything can return early, so that fill does not take up the same batch again.
    batch.bodiesPosted = true;
    QList<int32_t> texts;
    for (const auto &[local, text] : batch.items)
        if (text > 0)
            texts.append(text);
    // The choice below needs the statuses, so they have to be in before it is made.
    PrefetchTextStats(texts);
    if (Terminated())
        return;
    // Bodies are needed for the pattern tests and for the subject of every row.
    const bool patterns = !mData.SubjectPattern.isEmpty() || !mData.BodyPattern.isEmpty();
    for (const auto &[local, text] : batch.items) {
        if (text <= 0)
            continue;
        // A text whose status is not there is left out of the advance fetch.
        const TextStatPtr status = HasTextStat(text) ? GetTextStat(text) : nullptr;
        if (!status || !Tested(local, text, status))
            continue;
        // In a search by author alone, only that author's texts need a body, for the subject shown
        // in the row.
        if (patterns || (mData.Author > 0 && mData.Author == status->mAuthor))
            batch.bodies.append(text);
    }
    PostTextsAndStatsAhead(posted, batch.bodies); // the statuses are cached by now: only the bodies go
}

void TFindTextFormThread::SetProgress(int percent)
{
    // Remembered on the worker's side, where the main loop compares the next percentage with it.
    mLastProgress = percent;
    QPointer<TFindTextForm> form = mForm;
    Core::PostToWindowThread([form, percent] {
        if (form)
            form->SetProgress(percent);
    });
}

void TFindTextFormThread::SearchDone()
{
    QPointer<TFindTextForm> form = mForm;
    // The pointer is handed on without being used here. If the window is gone, its destructor has
    // already waited for this worker and deleted it, and the posted call does nothing.
    TFindTextFormThread *self = this;
    Core::PostToWindowThread([form, self] {
        if (form)
            form->SearchDone(self);
    });
}

// --- the window ------------------------------------------------------------------------------

TFindTextForm::TFindTextForm(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FindTextForm"));
    setWindowTitle(QStringLiteral("Find texts"));
    auto *layout = new QVBoxLayout(this);

    PageControl1 = new QTabWidget(this);
    auto *findPage = new QWidget(PageControl1);
    auto *grid = new QGridLayout(findPage);
    // A label's mnemonic focuses its field (in a picker, the name field inside it).
    auto addRow = [&](int row, const QString &label, QWidget *field, QWidget *buddy = nullptr) {
        auto *l = new QLabel(label, findPage);
        l->setBuddy(buddy ? buddy : field);
        grid->addWidget(l, row, 0);
        grid->addWidget(field, row, 1);
    };
    RcptFrame = new TFrame1(findPage);
    RcptFrame->setObjectName(QStringLiteral("RcptFrame"));
    ByFrame = new TFrame1(findPage);
    ByFrame->setObjectName(QStringLiteral("ByFrame"));
    // The labels name the pickers: their group boxes show no caption (and no mnemonic).
    RcptFrame->GroupBox1->setTitle(QString());
    ByFrame->GroupBox1->setTitle(QString());
    SubjCombo = new QComboBox(findPage);
    BodyCombo = new QComboBox(findPage);
    for (QComboBox *box : {SubjCombo, BodyCombo}) {
        box->setEditable(true);
        // Searches the user types are not added to the presets in the drop-down.
        box->setInsertPolicy(QComboBox::NoInsert);
        for (const char *preset : FindTextPresets)
            box->addItem(Platform::fromCp1252(preset));
    }
    addRow(0, QStringLiteral("&Rcpt:"), RcptFrame, RcptFrame->NameEditList);
    grid->addWidget(new QLabel(QStringLiteral("(required)"), findPage), 0, 2);
    addRow(1, QStringLiteral("&By:"), ByFrame, ByFrame->NameEditList);
    grid->addWidget(new QLabel(QStringLiteral("or"), findPage), 2, 1);
    addRow(3, QStringLiteral("&Subj:"), SubjCombo);
    grid->addWidget(new QLabel(QStringLiteral("or"), findPage), 4, 1);
    addRow(5, QStringLiteral("B&ody:"), BodyCombo);
    RegexpCheckBox = new MnemonicCheckBox(QStringLiteral("&Regexp search (subj and body)"), findPage);
    RegexpCheckBox->setToolTip(QStringLiteral("Supported regexp functions: \\ [] {} . + * a-c"));
    grid->addWidget(RegexpCheckBox, 6, 1);
    Animate1 = new QLabel(findPage);
    grid->addWidget(Animate1, 6, 2);
    PageControl1->addTab(findPage, QStringLiteral("Find"));

    auto *textPage = new QWidget(PageControl1);
    auto *textGrid = new QGridLayout(textPage);
    // -1 searches the whole conference.
    LLastEdit = new QLineEdit(QStringLiteral("-1"), textPage);
    LLastEdit->setObjectName(QStringLiteral("LLastEdit"));
    auto *lastLabel = new QLabel(QStringLiteral("Search the &last"), textPage);
    lastLabel->setBuddy(LLastEdit);
    textGrid->addWidget(lastLabel, 0, 0);
    textGrid->addWidget(LLastEdit, 0, 1);
    textGrid->addWidget(new QLabel(QStringLiteral("texts in the conference"), textPage), 0, 2);
    DateTimePicker1 = new DateField(textPage);
    DateTimePicker1->setCalendarPopup(true);
    textGrid->addWidget(new QLabel(QStringLiteral("From"), textPage), 1, 0);
    textGrid->addWidget(DateTimePicker1, 1, 1);
    IncludeReadCheckBox = new QCheckBox(QStringLiteral("Include &read texts"), textPage);
    IncludeUnreadCheckBox = new QCheckBox(QStringLiteral("Include &unread texts"), textPage);
    textGrid->addWidget(IncludeReadCheckBox, 2, 1);
    textGrid->addWidget(IncludeUnreadCheckBox, 3, 1);
    textGrid->setRowStretch(4, 1);
    PageControl1->addTab(textPage, QStringLiteral("Text"));
    layout->addWidget(PageControl1);

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView1->setRootIsDecorated(false);
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListView1->setHeaderLabels({QStringLiteral("Text#"), QStringLiteral("By"), QStringLiteral("Subject"),
                                QStringLiteral("Date")});
    // Sorting on insertion is not switched on: rows stand in the order found until a header is
    // clicked, and rows that arrive later go to the end.
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setSortIndicatorShown(false);
    ListView1->setContextMenuPolicy(Qt::ActionsContextMenu);
    Copy1 = new QAction(QStringLiteral("&Copy"), ListView1);
    Copy1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    // Limits Ctrl+C to the list having the focus, so the entry fields keep their own copy key; the
    // same goes for Ctrl+L below.
    Copy1->setShortcutContext(Qt::WidgetShortcut);
    Copylist1 = new QAction(QStringLiteral("Copy &list"), ListView1);
    Copylist1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    Copylist1->setShortcutContext(Qt::WidgetShortcut);
    ListView1->addAction(Copy1);
    ListView1->addAction(Copylist1);
    connect(Copy1, &QAction::triggered, this, [this] { CopyListViewToClipboard(ListView1, true); });
    connect(Copylist1, &QAction::triggered, this, [this] { CopyListViewToClipboard(ListView1, false); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) { ListView1DblClick(item); });
    new ReturnActivates(ListView1, [this](QTreeWidgetItem *item) { ListView1DblClick(item); });
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListView1ColumnClick(column); });
    layout->addWidget(ListView1, 1);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setVisible(false);
    layout->addWidget(ProgressBar1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    DoneButton = new QPushButton(QStringLiteral("&Done"), this);
    FindButton = new QPushButton(QStringLiteral("&Find"), this);
    StopButton = new QPushButton(QStringLiteral("S&top"), this);
    StopButton->setEnabled(false);
    FindButton->setDefault(true);
    buttons->addWidget(DoneButton);
    buttons->addWidget(FindButton);
    buttons->addWidget(StopButton);
    layout->addLayout(buttons);
    connect(FindButton, &QPushButton::clicked, this, [this] { FindButtonClick(); });
    connect(StopButton, &QPushButton::clicked, this, [this] { StopButtonClick(); });
    connect(DoneButton, &QPushButton::clicked, this, [this] { DoneButtonClick(); });
    // Follows typing as well as picked items, so the other fields open up as soon as the field
    // holds any text.
    connect(RcptFrame->NameEditList, &QTextEdit::textChanged, this, [this] { RcptLKEditChange(); });
    resize(560, 520);
}

TFindTextForm::~TFindTextForm()
{
    // Every request fails once the session has ended, so these waits are bounded.
    for (TFindTextFormThread *worker : mStopped)
        worker->Terminate();
    if (mWorker)
        mWorker->Terminate();
    // Each delete waits for its thread. All of them were asked to stop beforehand, so the waits
    // overlap instead of adding up.
    qDeleteAll(mStopped);
    qDeleteAll(mFinished);
    delete mWorker;
}

void TFindTextForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous event comes from the window system, for instance when a minimised window is
    // restored; the fields must not be emptied then.
    if (!event->spontaneous())
        FormShow();
}

void TFindTextForm::closeEvent(QCloseEvent *event)
{
    // The search is stopped first, while the window still counts as open. Once mClosed is set, the
    // window may be freed at once or by the last worker's end notice.
    FormClose();
    QWidget::closeEvent(event);
    mClosed = true;
    FreeIfDone();
}

bool TFindTextForm::event(QEvent *event)
{
    // The window manager may activate a new window after it was shown and hand the focus
    // to its first child: the first activation puts it back into "Rcpt".
    if (event->type() == QEvent::WindowActivate && mFocusOnActivate) {
        mFocusOnActivate = false;
        RcptFrame->NameEditList->setFocus(Qt::ActiveWindowFocusReason);
    }
    return QWidget::event(event);
}

void TFindTextForm::FreeWhenClosed()
{
    // Records the wish only. FreeIfDone acts on it when the window closes, when a worker reports
    // its end and after StopAndJoin.
    mFreeWhenClosed = true;
}

// Gives up the current search, asks all stopped workers to end and runs the local loop until each
// has reported or the bound has passed. False means that some are still in a request; they stay in
// mStopped and are freed when they report.
bool TFindTextForm::StopAndJoin(int boundMs)
{
    if (mWorker)
        StopWorker(false);
    for (TFindTextFormThread *worker : std::as_const(mStopped))
        worker->Terminate();
    // While this is set, SearchDone only files the workers under mFinished: neither they nor the
    // window are freed inside the loop.
    mWaiting = true;
    Platform::waitLocallyUntil([this] { return mStopped.isEmpty(); }, boundMs);
    mWaiting = false;
    FreeFinished();
    // This may schedule the deletion of the window, but deleteLater leaves the object alive for
    // the line below.
    FreeIfDone();
    return mStopped.isEmpty();
}

void TFindTextForm::FreeIfDone()
{
    // Freed only once no worker of it is left: each holds a pointer to its list.
    if (!mFreeWhenClosed || !mClosed || mWaiting || mWorker || !mStopped.isEmpty())
        return;
    FreeFinished();
    deleteLater();
}

void TFindTextForm::FormShow()
{
    // Every showing starts with empty criteria. The result list, the count on the second page and
    // the regexp box keep what they had.
    RcptFrame->SetText(QString());
    ByFrame->SetText(QString());
    SubjCombo->setEditText(QString());
    BodyCombo->setEditText(QString());
    RcptFrame->SetConfTypes(TLKConfTypes(ctUsers) | ctConferences);
    ByFrame->SetConfTypes(ctUsers);
    DateTimePicker1->setDateTime(QDateTime::currentDateTime().addDays(-365));
    IncludeReadCheckBox->setChecked(true);
    IncludeUnreadCheckBox->setChecked(true);
    // Called directly, so the fields are enabled or disabled correctly even if emptying the picker
    // sent no change signal.
    RcptLKEditChange();
    RcptFrame->NameEditList->setFocus();
    mFocusOnActivate = !isActiveWindow();
    // A window shown again must not be freed by a late worker.
    mClosed = false;
}

void TFindTextForm::RcptLKEditChange()
{
    const bool filled = !RcptFrame->GetText().isEmpty();
    ByFrame->setEnabled(filled);
    SubjCombo->setEnabled(filled);
    BodyCombo->setEnabled(filled);
    // The field can be edited during a search, so a running worker has to keep the button off here
    // too. Whether the text names a conference is checked at the click.
    FindButton->setEnabled(filled && !mWorker);
}

void TFindTextForm::FindButtonClick()
{
    if (mWorker)
        return;
    const int32_t conference = RcptFrame->GetConfNo();
    if (conference <= 0) {
        Core::MessageBox("Ombrel", "Conference to seek in is required");
        return;
    }
    const TLyskomMembershipPtr membership = GetMembership(conference);
    if (!membership) {
        Core::MessageBox("Ombrel", "You are not a member of that conference");
        return;
    }
    // The worker gets copies of all the criteria, because widgets must not be read from another
    // thread; later edits in the window do not affect a running search.
    TDialogData data;
    data.Author = ByFrame->GetText().isEmpty() ? -1 : ByFrame->GetConfNo();
    ListView1->clear();
    data.ResultList = ListView1;
    data.Conference = GetConference(conference);
    data.Membership = membership;
    data.SubjectPattern = cp(SubjCombo->currentText());
    data.BodyPattern = cp(BodyCombo->currentText());
    bool ok = false;
    // Text that is no number, or one below -1, gives 1000: "abc" and "-5" both do, while "-1"
    // stays and means no limit.
    data.LastCount = LLastEdit->text().trimmed().toInt(&ok);
    // Below -1 is no count either (and would overflow the start).
    if (!ok || data.LastCount < -1)
        data.LastCount = 1000;
    data.Date = DateTimePicker1->dateTime();
    data.IncludeRead = IncludeReadCheckBox->isChecked();
    data.IncludeUnread = IncludeUnreadCheckBox->isChecked();
    data.Regexp = RegexpCheckBox->isChecked();
    FindButton->setEnabled(false);
    StopButton->setEnabled(true);
    Animate1->setText(QStringLiteral("Searching..."));
    ProgressBar1->setValue(0);
    ProgressBar1->setVisible(true);
    // A set mWorker is the mark of a running search: it blocks a second one and lets SearchDone
    // tell the current worker from one given up earlier.
    mWorker = new TFindTextFormThread(this, data);
    mWorker->start();
}

void TFindTextForm::StopButtonClick()
{
    // Only asks. The worker stays the current one, and Find stays off, until its end notice
    // arrives; rows already found remain in the list.
    if (mWorker)
        mWorker->Terminate();
}

void TFindTextForm::DoneButtonClick()
{
    StopButtonClick();
    close();
}

void TFindTextForm::FormClose() { StopWorker(!mClosingForDisconnect); }

void TFindTextForm::StopAndHide()
{
    // close() runs closeEvent before it returns, so the flag need only stand around this call. It
    // makes FormClose give the worker up without waiting.
    mClosingForDisconnect = true;
    close();
    mClosingForDisconnect = false;
}

void TFindTextForm::StopWorker(bool wait)
{
    if (!mWorker)
        return;
    TFindTextFormThread *worker = mWorker;
    worker->Terminate();
    // The worker never waits for this thread, so it ends within one batch of requests;
    // its rows and its end arrive through the local loop.
    if (wait) {
        // SearchDone can run inside this loop. The flag keeps it from deleting the worker that the
        // wait still looks at.
        mWaiting = true;
        Platform::waitLocally(worker, 5000);
        mWaiting = false;
    }
    // If the end notice came during the wait, SearchDone has cleared mWorker and there is nothing
    // left to do here.
    if (mWorker == worker) {
        // Still in a request: it reports its end later and is freed then.
        mStopped.append(worker);
        mWorker = nullptr;
        ResetIdle();
    }
    FreeFinished();
}

void TFindTextForm::AddMatch(const TFindMatch &match)
{
    // Naming the list as parent appends the row and hands it over to the list.
    auto *item = new FindResultItem(ListView1);
    // Sorting and double clicks read the number back from this text.
    item->setText(0, QString::number(match.TextNo));
    item->setText(1, Platform::fromCp1252(match.AuthorName));
    item->setText(2, Platform::fromCp1252(match.Subject));
    item->setText(3, Platform::fromCp1252(match.DateText));
}

void TFindTextForm::SetProgress(int percent) { ProgressBar1->setValue(percent); }

void TFindTextForm::SearchDone(TFindTextFormThread *worker)
{
    // The late end of a worker given up earlier must not reset the buttons of a newer search.
    if (worker == mWorker) {
        mWorker = nullptr;
        ResetIdle();
    }
    mStopped.removeOne(worker);
    // It posted this as its last act; freed once its thread has returned.
    mFinished.append(worker);
    if (!mWaiting)
        FreeFinished();
    FreeIfDone();
}

void TFindTextForm::FreeFinished()
{
    // The list is emptied before the loop, so no worker can be met twice.
    const QList<TFindTextFormThread *> finished = std::exchange(mFinished, {});
    for (TFindTextFormThread *worker : finished) {
        worker->WaitFor(-1);
        delete worker;
    }
}

void TFindTextForm::ResetIdle()
{
    // Callers clear mWorker first; with no search running, the filled field alone decides, as in
    // RcptLKEditChange.
    FindButton->setEnabled(!RcptFrame->GetText().isEmpty());
    StopButton->setEnabled(false);
    Animate1->clear();
    ProgressBar1->setVisible(false);
}

void TFindTextForm::ListView1DblClick(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const int32_t textNo = StrToIntLax(cp(item->text(0)));
    if (textNo <= 0)
        return;
    Core::ReadingWindow()->ShowText(textNo, true);
    if (QWidget *reading = ReadArticleForm.data()) {
        reading->activateWindow();
        reading->setFocus();
    }
}

void TFindTextForm::ListView1ColumnClick(int column)
{
    mSortColumn = column;
    // Sets the list's sort column, which the rows' comparison reads, and sorts once. A second
    // click on the same header sorts ascending again and so takes in rows added since.
    ListView1->sortItems(column, Qt::AscendingOrder);
}

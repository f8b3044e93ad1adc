/*
 * Builds a modal dialog with a size page and a font page and moves the chosen values to and from
 * the registry configuration. The constructor reads the font texts into FontTexts, while FormShow
 * loads the radio buttons and fills the sample each time the dialog is shown. Choosing a font
 * changes FontTexts alone and redraws the sample from it, so nothing is stored until
 * ApplyButtonClick writes the values and makes the other windows save and apply theirs. Control
 * ids, sample line numbers and font-table rows are used directly as indexes, so their orders have
 * to stay in step.
 */
#include "ui/settings/windowsettingsform.h"

#include "core/fonts.h"
#include "core/lyskomregistryconfiguration.h"
#include "core/prompts.h"
#include "platform/cp1252.h"
#include "platform/gui/fonts.h"
#include "ui/controls/lyskomtextedit.h"
#include "ui/main/mainform.h"
#include "ui/settings/settingswindows.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// A stored choice: its number when it is one of the choices, else the default.
int StoredChoice(const QByteArray &text, int count, int fallback)
{
    // An empty or non-numeric text leaves ok false and gives the fallback, as does a number
    // outside 0 to count - 1. With count 3 and fallback 2, "1" gives 1, while "3", "-1" and ""
    // give 2. FormShow depends on this range, because it uses the result as a button id without
    // testing the button for null.
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok && value >= 0 && value < count ? value : fallback;
}

} // namespace

QByteArray TWindowSettingsForm::SampleLine(int line)
{
    switch (line) {
    case 0:
        return "4242 2002-03-02 02:02:02, By [43] John Doe";
    case 1:
        return "Recipient: [12] The conf (29), sent by [42] Luser at 1899-12-30";
    case 3:
        return "Subject: Sample subject line";
    case 5:
        return "Sample text body";
    case 6:
        // The seven characters in front and the 77 dashes make a line of 84 characters.
        return "--- 29 " + QByteArray(77, '-');
    case 7:
        return "Comments in: 46";
    case 9:
        return "19:43:42 Luser: Sent message";
    case 10:
        return "1999-04-20 19:43:42 to Everyone, Luser: You know me. (Everybody does) And I sure know you. Everyone!";
    default:
        return QByteArray();
    }
}

int TWindowSettingsForm::SampleLineFont(int line)
{
    if (line <= 2)
        return HeaderFontRow;
    if (line == 3)
        return SubjectFontRow;
    if (line <= 8)
        return BodyFontRow;
    if (line == 9)
        return SentMessageFontRow;
    return MessageFontRow;
}

TWindowSettingsForm::TWindowSettingsForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WindowSettingsForm"));
    setWindowTitle(QStringLiteral("Window settings"));
    setFixedSize(432, 383);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    PageControl1 = new QTabWidget(this);
    layout->addWidget(PageControl1, 1);

    // Size.
    {
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(10, 10, 10, 10);
        auto *startup = new QGroupBox(QStringLiteral("Startup window si&ze"), page);
        auto *startupLayout = new QVBoxLayout(startup);
        StartupSizeGroup = new QButtonGroup(this);
        // The button ids are the numbers stored under StartWindowSizeMode: 0 maximized, 1
        // minimized, 2 current size. Reordering the buttons would change the meaning of values
        // already stored.
        int id = 0;
        for (const QString &caption : {QStringLiteral("&Maximized"), QStringLiteral("M&inimized")}) {
            auto *radio = new QRadioButton(caption, startup);
            StartupSizeGroup->addButton(radio, id++);
            startupLayout->addWidget(radio);
        }
        auto *current = new QHBoxLayout;
        auto *currentRadio = new QRadioButton(QStringLiteral("&Current size"), startup);
        StartupSizeGroup->addButton(currentRadio, id++);
        CurrentXEdit = new QLineEdit(startup);
        CurrentXEdit->setObjectName(QStringLiteral("CurrentXEdit"));
        CurrentXEdit->setFixedWidth(60);
        CurrentYEdit = new QLineEdit(startup);
        CurrentYEdit->setObjectName(QStringLiteral("CurrentYEdit"));
        CurrentYEdit->setFixedWidth(60);
        current->addWidget(currentRadio);
        current->addSpacing(12);
        current->addWidget(CurrentXEdit);
        current->addWidget(CurrentYEdit);
        current->addStretch(1);
        startupLayout->addLayout(current);
        pageLayout->addWidget(startup);

        auto *view = new QGroupBox(QStringLiteral("Main read view"), page);
        auto *viewLayout = new QVBoxLayout(view);
        ReadViewGroup = new QButtonGroup(this);
        // Counting starts again for the second group, whose ids are stored under ReadingViewStyle:
        // 0 for the form based view, 1 for the edit buffer.
        id = 0;
        for (const QString &caption : {QStringLiteral("&Form based view"), QStringLiteral("Edit &buffer")}) {
            auto *radio = new QRadioButton(caption, view);
            ReadViewGroup->addButton(radio, id++);
            viewLayout->addWidget(radio);
        }
        pageLayout->addWidget(view);
        pageLayout->addStretch(1);
        PageControl1->addTab(page, QStringLiteral("Size"));
    }

    // Font.
    {
        auto *page = new QWidget;
        auto *pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(6, 6, 6, 6);
        FontSampleRichEdit = new TLyskomTextEdit(page);
        FontSampleRichEdit->setObjectName(QStringLiteral("FontSampleRichEdit"));
        FontSampleRichEdit->setReadOnly(true);
        FontSampleRichEdit->setLineWrapMode(QTextEdit::NoWrap);
        FontSampleRichEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        FontSampleRichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        FontSampleRichEdit->SetAutoWrap(false);
        FontSampleRichEdit->SetShowLine(false);
        pageLayout->addWidget(FontSampleRichEdit, 1);
        auto *row = new QHBoxLayout;
        FontCategoryComboBox = new QComboBox(page);
        FontCategoryComboBox->setObjectName(QStringLiteral("FontCategoryComboBox"));
        FontCategoryComboBox->setEditable(false);
        SelFontEdit = new QLineEdit(page);
        SelFontEdit->setObjectName(QStringLiteral("SelFontEdit"));
        SelFontEdit->setReadOnly(true);
        SelFontEdit->setFrame(false);
        // The field's background takes the button colour in all three colour groups, so that with
        // the frame off and no focus it reads as a label whether or not the window is active.
        QPalette palette = SelFontEdit->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            palette.setColor(group, QPalette::Base, palette.color(group, QPalette::Button));
        SelFontEdit->setPalette(palette);
        SelFontEdit->setFocusPolicy(Qt::NoFocus);
        EditFontButton = new QPushButton(QStringLiteral("Edit..."), page);
        row->addWidget(FontCategoryComboBox);
        row->addWidget(SelFontEdit, 1);
        row->addWidget(EditFontButton);
        pageLayout->addLayout(row);
        PageControl1->addTab(page, QStringLiteral("Font"));
        connect(FontCategoryComboBox, &QComboBox::currentIndexChanged, this,
                &TWindowSettingsForm::FontCategoryComboBoxChange);
        connect(EditFontButton, &QPushButton::clicked, this, &TWindowSettingsForm::EditFontButtonClick);
    }

    Ui::Settings::AddOkCancelApply(this, layout, OkButton, CancelButton, ApplyButton);
    connect(OkButton, &QPushButton::clicked, this, &TWindowSettingsForm::OkButtonClick);
    connect(ApplyButton, &QPushButton::clicked, this, &TWindowSettingsForm::ApplyButtonClick);

    // Configuration may be null. The dialog then still works on the default fonts, and both
    // FormShow and ApplyButtonClick leave the store alone.
    Configuration = RegistryConfiguration;
    SampleDocument = FontSampleRichEdit->document();
    // FontTexts has five entries and is indexed by font-table row, so LyskomFontCount must not
    // grow past five without the array growing as well.
    for (int row = 0; row < LyskomFontCount; ++row)
        FontTexts[row] = Configuration ? Configuration->ReadString(LyskomFontTable[row].Key, LyskomFontTable[row].DefaultFont)
                                       : QByteArray(LyskomFontTable[row].DefaultFont);
}

void TWindowSettingsForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimized window is
    // restored. Reloading then would throw away radio choices not yet applied.
    if (!event->spontaneous())
        FormShow();
}

void TWindowSettingsForm::FormShow()
{
    // FontTexts is not read again here, so showing the same dialog object a second time keeps the
    // fonts edited in it, while the radio buttons go back to the stored values.
    if (Configuration) {
        StartupSizeGroup->button(StoredChoice(Configuration->ReadString("StartWindowSizeMode", "2"), 3, 2))
            ->setChecked(true);
        ReadViewGroup->button(StoredChoice(Configuration->ReadString("ReadingViewStyle", "0"), 2, 0))->setChecked(true);
    }
    if (MainForm) {
        // These are the sizes without the window frame, in pixels, as they are at the moment of
        // showing.
        CurrentXEdit->setText(QString::number(MainForm->width()));
        CurrentYEdit->setText(QString::number(MainForm->height()));
    }

    FontSampleRichEdit->setReadOnly(false);
    QByteArray sample;
    // Each sample line ends in a newline, empty ones included, so block n of the document is
    // SampleLine(n). ApplyFonts finds its lines by that number. The last newline leaves one more
    // empty block, which ApplyFonts does not reach.
    for (int line = 0; line < SampleLineCount; ++line)
        sample += SampleLine(line) + '\n';
    FontSampleRichEdit->setPlainText(Platform::fromCp1252(sample));
    // This has to follow setPlainText, which replaces the blocks and with them the formats set on
    // them.
    ApplyFonts();
    {
        // Clearing, adding the first item and choosing an index would each emit
        // currentIndexChanged while the list is half built. The signals are held back for this
        // block, and the handler is called once by hand after it.
        const QSignalBlocker blocker(FontCategoryComboBox);
        FontCategoryComboBox->clear();
        for (const LyskomFontDef &font : LyskomFontTable)
            FontCategoryComboBox->addItem(Platform::fromCp1252(font.Caption));
        FontCategoryComboBox->setCurrentIndex(0);
    }
    FontCategoryComboBoxChange();
    FontSampleRichEdit->setReadOnly(true);
    PageControl1->setCurrentIndex(0);
}

void TWindowSettingsForm::ApplyFonts()
{
    // The state is remembered because the callers differ: FormShow calls with the sample already
    // writable and goes on using it so, while EditFontButtonClick calls with it read-only.
    const bool readOnly = FontSampleRichEdit->isReadOnly();
    FontSampleRichEdit->setReadOnly(false);
    for (int line = 0; line < SampleLineCount; ++line) {
        const QTextBlock block = SampleDocument->findBlockByNumber(line);
        if (!block.isValid())
            break;
        QTextCursor range(block);
        range.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        // The format starts from what the line has now, so properties that TextToTomFont leaves
        // alone are kept.
        QTextCharFormat format = range.charFormat();
        TextToTomFont(format, FontTexts[SampleLineFont(line)]);
        range.setCharFormat(format);
        // An empty line takes the height of its font too.
        range.setBlockCharFormat(format);
    }
    FontSampleRichEdit->setReadOnly(readOnly);
}

void TWindowSettingsForm::FontCategoryComboBoxChange()
{
    // The index is -1 while the combo box has no selection. The row is used for FontTexts
    // directly, which is why both ends are tested.
    const int row = FontCategoryComboBox->currentIndex();
    if (row < 0 || row >= LyskomFontCount)
        return;
    // The working copy: the font just chosen shows at once, not once the dialog is reopened.
    QFont font;
    TextToFont(font, FontTexts[row]);
    SelFontEdit->setText(font.family() + QStringLiteral(", ") + QString::number(font.pointSize()));
}

void TWindowSettingsForm::EditFontButtonClick()
{
    const int row = FontCategoryComboBox->currentIndex();
    if (row < 0 || row >= LyskomFontCount)
        return;
    QFont font;
    TextToFont(font, FontTexts[row]);
    // A cancelled dialog, or a reply whose value is no font, leaves FontTexts and the sample as
    // they were.
    const Core::PromptReply reply = Core::RunDialog("font", QVariant::fromValue(font));
    if (reply.result != Core::PromptResult::Ok || !reply.value.canConvert<QFont>())
        return;
    // The font dialog has no colour: the working text keeps its own.
    FontTexts[row] = FontToText(reply.value.value<QFont>(), TextToFontValues(FontTexts[row]).Color);
    // Both views of the working copy are refreshed: the whole sample, then the name and size
    // beside the combo box. Setting the font raises no index change, so the second call must be
    // made here.
    ApplyFonts();
    FontCategoryComboBoxChange();
}

void TWindowSettingsForm::ApplyButtonClick()
{
    if (Configuration) {
        // checkedId is -1 when no button in the group is checked. qMax turns that into 0, so that
        // a valid choice is stored instead of "-1".
        Configuration->WriteString("StartWindowSizeMode", QByteArray::number(qMax(0, StartupSizeGroup->checkedId())));
        Configuration->WriteString("ReadingViewStyle", QByteArray::number(qMax(0, ReadViewGroup->checkedId())));
        for (int row = 0; row < LyskomFontCount; ++row)
            Configuration->WriteString(LyskomFontTable[row].Key, FontTexts[row]);
    }
    // The values above are stored first, then all four windows save, and only then does the first
    // one apply. Mixing the two rounds would let one window apply while another's settings were
    // still unsaved.
    Ui::Settings::SaveWindowSettings(MainForm.data());
    Ui::Settings::SaveWindowSettings(ReadArticleForm.data());
    Ui::Settings::SaveWindowSettings(ActiveUsersForm.data());
    Ui::Settings::SaveWindowSettings(MessagesForm.data());
    Ui::Settings::ApplyWindowSettings(MainForm.data());
    Ui::Settings::ApplyWindowSettings(ReadArticleForm.data());
    Ui::Settings::ApplyWindowSettings(ActiveUsersForm.data());
    Ui::Settings::ApplyWindowSettings(MessagesForm.data());
}

void TWindowSettingsForm::OkButtonClick()
{
    // Applying comes before accept, so the settings are stored and in use by the time the modal
    // call returns to its caller.
    ApplyButtonClick();
    accept();
}

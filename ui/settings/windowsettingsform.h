// The window-settings dialog: how the main window starts, which text view the reading
// window uses, and the five fonts, shown on a sample text. The values are machine-local
// (RegistryConfiguration).
#pragma once

#include <QByteArray>
#include <QDialog>

class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTextDocument;
class TLyskomRegistryConfiguration;
class TLyskomTextEdit;

class TWindowSettingsForm : public QDialog {
    Q_OBJECT

public:
    // Binds RegistryConfiguration and reads the five font texts.
    explicit TWindowSettingsForm(QWidget *parent = nullptr);

    // The sample's lines and the font-table row each is shown in.
    static constexpr int SampleLineCount = 11;
    static QByteArray SampleLine(int line);
    static int SampleLineFont(int line);

    TLyskomRegistryConfiguration *Configuration = nullptr;
    QTextDocument *SampleDocument = nullptr;
    // The working copies of the font texts, in font-table order.
    QByteArray FontTexts[5];

    // "Ok" and "Apply".
    void ApplyButtonClick();
    void OkButtonClick();
    void EditFontButtonClick();
    void FontCategoryComboBoxChange();
    // The working font texts put on the sample's lines.
    void ApplyFonts();

    QTabWidget *PageControl1 = nullptr;
    QButtonGroup *StartupSizeGroup = nullptr;
    QButtonGroup *ReadViewGroup = nullptr;
    QLineEdit *CurrentXEdit = nullptr;
    QLineEdit *CurrentYEdit = nullptr;
    TLyskomTextEdit *FontSampleRichEdit = nullptr;
    QComboBox *FontCategoryComboBox = nullptr;
    QLineEdit *SelFontEdit = nullptr;
    QPushButton *EditFontButton = nullptr;
    QPushButton *OkButton = nullptr;
    QPushButton *CancelButton = nullptr;
    QPushButton *ApplyButton = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void FormShow();
};

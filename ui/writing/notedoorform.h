// The note on the door: a conference's message of the day, shown when the conference is
// added as a recipient of a text being written.
#pragma once

#include <QWidget>

#include <cstdint>

class QCheckBox;
class TLyskomTextEdit;

class TNoteOnDoorForm : public QWidget {
    Q_OBJECT

public:
    explicit TNoteOnDoorForm(QWidget *parent = nullptr);

    // False when the user chose not to see this conference's message again; the opener
    // then frees the window without showing it.
    bool SetConference(int32_t conference);
    // Fills the text from the conference's message of the day (empty when it cannot be
    // fetched).
    void ShowNote();

    int32_t Conference = 0;
    TLyskomTextEdit *NoteEdit = nullptr;
    QCheckBox *DontShowCheckBox = nullptr;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool mShownBefore = false;
};

// Whether the conference's note is suppressed for the rest of the session (the main
// window's list; a list of its own where there is no main window).
bool IsNoteSuppressed(int32_t conference);
void SuppressNote(int32_t conference);

// One conference (or person's mailbox) as the server reports it, loaded lazily in two
// levels: basic (get-uconf-stat) and full (get-conf-stat-old). A failed load is silent and
// tried again on the next use. Shared between threads; loads and writes run under the
// object's own lock, which comes after a membership's lock and before the table locks.
#pragma once

#include "core/synchronisation.h"

#include <tervax/tervax.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>

class QIODevice;

// A date and time as the debug dumps write them: short date, then the time.
QByteArray DumpDateTime(const QDateTime &value);
inline QByteArray DumpFlag(bool value) { return value ? "TRUE" : "FALSE"; }

class TLyskomConferenceBase : public TLockable {
public:
    explicit TLyskomConferenceBase(int32_t confNo) : mConfNo(confNo) {}

    // The fields as they are; loads nothing.
    virtual void Dump(QIODevice &file);

    const int32_t mConfNo;
    QByteArray mName;
    bool mAllowAnonymous = false;
    bool mOriginal = false;
    bool mSecret = false;
    bool mRdProt = false;
    bool mLetterbox = false;
    QDateTime mCreationTime;
    QDateTime mLastWritten;
    int32_t mCreator = 0;
    int32_t mPresentation = 0;
    int32_t mSupervisor = 0;
    int32_t mPermittedSubmitters = 0;
    int32_t mSuperConf = 0;
    int32_t mMsgOfDay = 0;
    int32_t mGarbDays = 0;
    int32_t mMemberCount = 0;
    int32_t mLowestLocalText = 0;
    int32_t mTextCount = 0;
    bool bULoaded = false;
    bool bFullLoaded = false;
};

class TLyskomConference : public TLyskomConferenceBase {
public:
    explicit TLyskomConference(int32_t confNo) : TLyskomConferenceBase(confNo) {}

    void LoadBasic();
    void LoadFull();
    // Fill a level from a successful reply of get-uconf-stat or get-conf-stat-old (used by
    // the loads and by the cache's prefetch, which posts many loads together).
    void ApplyBasicReply(const ILKTransactionPtr &transaction);
    void ApplyFullReply(const ILKTransactionPtr &transaction);
    // Both levels unloaded; the fields keep their values until the next load.
    void Invalidate();
    void SetHighestLocalNo(int32_t n);
    void SetTextCount(int32_t n);

    QByteArray Name();
    bool IsLetterbox();
    bool IsOriginal();
    QDateTime CreationTime();
    QDateTime LastWritten();
    int32_t LowestLocalNo();
    int32_t MemberCount();
    int32_t MsgOfDay();
    int32_t Presentation();
    int32_t SuperConf();
    int32_t Supervisor();
    int32_t TextCount();
    int32_t HighestLocalNo();

    // The subjects to skip here, in memory only; letter case does not count.
    void AddFilteredSubject(const QByteArray &subject);
    bool IsSubjectFiltered(const QByteArray &subject);

    // The communications library's local-to-global map for this conference.
    int32_t LocalToGlobal(int32_t localNo);
    void AddTextMapping(int32_t localNo, int32_t textNo);
    int32_t FindNextExistingText(int32_t from, int32_t to);

    void Dump(QIODevice &file) override;

    // Case-folded subject -> the subject as first added.
    std::map<QString, QByteArray> mFilteredSubjects;
};
using TLyskomConferencePtr = std::shared_ptr<TLyskomConference>;

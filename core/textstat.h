// A text's status: author, times, sizes, the misc-info items (recipients and links) and
// the aux items, decoded from a reply tree, and the questions the program asks of it.
#pragma once

#include <tervax/tervax.h>

#include <QByteArray>
#include <QDateTime>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// The misc-info family: the class tells the kind; a subclass counts as its parent.
class TMiscInfo {
public:
    virtual ~TMiscInfo() = default;
};

// The recipients.
class TMiscInfoNormal : public TMiscInfo {
public:
    int32_t mConfNo = 0;
    int32_t mLocalNo = 0;
    QDateTime mReceivedAt;
    int32_t mSender = 0; // who added the recipient afterwards, 0 when sent there from the start
    QDateTime mSentAt;   // when it was added
};
class TMiscInfoRcpt : public TMiscInfoNormal {};
class TMiscInfoCC : public TMiscInfoNormal {};
class TMiscInfoBCC : public TMiscInfoNormal {};

// The links.
class TMiscInfoMbx : public TMiscInfo {
public:
    QDateTime mSentAt; // when a link was added afterwards
};
class TMiscInfoGText : public TMiscInfoMbx {
public:
    int32_t mTextNo = 0;
};
class TMiscInfoCommTo : public TMiscInfoGText {
public:
    int32_t mSender = 0; // who added the link afterwards
};
class TMiscInfoCommIn : public TMiscInfoGText {};
class TMiscInfoFootTo : public TMiscInfoGText {};
class TMiscInfoFootIn : public TMiscInfoGText {};

struct TAuxItem {
    int32_t AuxNo = 0;
    int32_t Tag = 0;
    int32_t Creator = 0;
    QDateTime CreatedAt;
    bool Deleted = false;
    bool Inherit = false;
    bool Secret = false;
    bool HideCreator = false;
    bool DontGarb = false;
    int32_t InheritLimit = 0;
    QByteArray Data;
};

struct ConfAndList {
    int32_t Conf = 0;
    int32_t LocalNo = 0;
    bool operator==(const ConfAndList &) const = default;
};
using ConfAndListArray = std::vector<ConfAndList>;

// Shared by the text-status cache and its callers; the event thread may append links to a
// cached status while others read it, so every list access takes mLock. Items are never
// removed, so a pointer handed out stays valid while the status lives.
class TextStatType {
public:
    TextStatType() = default;
    TextStatType(const TextStatType &) = delete;
    TextStatType &operator=(const TextStatType &) = delete;

    // The status owns the object from then on.
    void AddMiscInfo(std::unique_ptr<TMiscInfo> item);
    TMiscInfo *MiscInfo(int32_t index) const;
    int32_t MiscInfoCount() const;

    // The (n+1)-th item of class C or a subclass; nullptr when there are fewer.
    template <class C>
    C *FindMiscInfo(int32_t n) const
    {
        return static_cast<C *>(FindMiscInfoIf(&IsA<C>, n));
    }
    // Calls back for each item of class C or a subclass, in order, without holding the lock
    // across the calls (items appended meanwhile are visited too).
    template <class C>
    void ForEachMiscInfo(const std::function<void(C *)> &callback) const
    {
        for (int32_t i = 0;; ++i) {
            TMiscInfo *item = MiscInfo(i);
            if (!item)
                return;
            if (C *c = dynamic_cast<C *>(item))
                callback(c);
        }
    }

    void AddAuxItem(const TAuxItem &item);
    const TAuxItem *AuxItem(int32_t index) const;
    int32_t AuxItemCount() const;

    using MiscInfoTest = bool (*)(const TMiscInfo *);
    TMiscInfo *FindMiscInfoIf(MiscInfoTest test, int32_t n) const;
    template <class C>
    static bool IsA(const TMiscInfo *item)
    {
        return dynamic_cast<const C *>(item) != nullptr;
    }

    std::vector<std::unique_ptr<TMiscInfo>> mMiscInfos;
    std::vector<std::unique_ptr<TAuxItem>> mAuxItems;
    mutable std::mutex mLock;
    QDateTime mCreationTime;
    int32_t mAuthor = 0;
    int32_t mLineCount = 0;
    int32_t mCharCount = 0;
    int32_t mMarkCount = 0;
};
using TextStatPtr = std::shared_ptr<TextStatType>;

// Fills a fresh status from a text-status node (the "result" of get-text-stat or
// get-text-stat-old, or the status an event carries). Untrusted input: items in an
// unexpected order are ignored.
void DecodeTextStat(TextStatType &status, const ILKCollectionPtr &node);

// The text's status: the one given, else the text-status cache's.
TextStatPtr StatusOrCached(int32_t textNo, const TextStatPtr &status);

void GetRecipientListIf(ConfAndListArray &pairs, int32_t textNo, TextStatType::MiscInfoTest test,
                        const TextStatPtr &status);
// The pairs {conference, local number} of the text's recipient items of class C (or a
// subclass) in reply order; text number 0 or no status gives an empty array.
template <class C>
void GetRecipientList(ConfAndListArray &pairs, int32_t textNo, const TextStatPtr &status = {})
{
    GetRecipientListIf(pairs, textNo, &TextStatType::IsA<C>, status);
}

int32_t LocalNoInConf(int32_t conference, int32_t textNo);
bool FindAuxItem(int32_t &index, int32_t textNo, int32_t auxNo, int32_t tag, int32_t creator);
bool IsCommentOrFootnote(int32_t textNo);
bool HasCommentsOrFootnotes(int32_t textNo);
bool SentToMemberConf(int32_t textNo);

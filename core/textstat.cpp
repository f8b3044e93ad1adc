#include "core/textstat.h"

#include "core/caches.h"
#include "core/requests.h"

void TextStatType::AddMiscInfo(std::unique_ptr<TMiscInfo> item)
{
    if (!item)
        return;
    std::lock_guard guard(mLock);
    mMiscInfos.push_back(std::move(item));
}

TMiscInfo *TextStatType::MiscInfo(int32_t index) const
{
    std::lock_guard guard(mLock);
    if (index < 0 || size_t(index) >= mMiscInfos.size())
        return nullptr;
    return mMiscInfos[size_t(index)].get();
}

int32_t TextStatType::MiscInfoCount() const
{
    std::lock_guard guard(mLock);
    return int32_t(mMiscInfos.size());
}

TMiscInfo *TextStatType::FindMiscInfoIf(MiscInfoTest test, int32_t n) const
{
    std::lock_guard guard(mLock);
    for (const auto &item : mMiscInfos) {
        if (test(item.get()) && n-- == 0)
            return item.get();
    }
    return nullptr;
}

void TextStatType::AddAuxItem(const TAuxItem &item)
{
    auto copy = std::make_unique<TAuxItem>(item);
    std::lock_guard guard(mLock);
    mAuxItems.push_back(std::move(copy));
}

const TAuxItem *TextStatType::AuxItem(int32_t index) const
{
    std::lock_guard guard(mLock);
    if (index < 0 || size_t(index) >= mAuxItems.size())
        return nullptr;
    return mAuxItems[size_t(index)].get();
}

int32_t TextStatType::AuxItemCount() const
{
    std::lock_guard guard(mLock);
    return int32_t(mAuxItems.size());
}

namespace {

template <class C>
std::unique_ptr<TMiscInfo> makeRecipient(const QVariant &value)
{
    auto item = std::make_unique<C>();
    item->mConfNo = VariantToInt(value);
    return item;
}

template <class C>
std::unique_ptr<TMiscInfo> makeLink(const QVariant &value)
{
    auto item = std::make_unique<C>();
    item->mTextNo = VariantToInt(value);
    return item;
}

} // namespace

void DecodeTextStat(TextStatType &status, const ILKCollectionPtr &node)
{
    status.mCreationTime = DecodeLyskomTime(GetNodeValue(node, "creation_time"));
    status.mAuthor = GetNodeInt(node, "author");
    status.mLineCount = GetNodeInt(node, "no_of_lines");
    status.mCharCount = GetNodeInt(node, "no_of_chars");
    status.mMarkCount = GetNodeInt(node, "no_of_marks");

    if (NodeHasField(node, "misc_info")) {
        const ILKCollectionPtr list = GetNodeChild(node, "misc_info");
        const int count = GetNodeCount(list);
        std::vector<std::unique_ptr<TMiscInfo>> items;
        items.reserve(size_t(count));
        TMiscInfo *current = nullptr;
        for (int i = 0; i < count; ++i) {
            const QByteArray name = list->GetItemName(i);
            const QVariant value = list->GetItem(i);
            std::unique_ptr<TMiscInfo> made;
            if (name == "recipient")
                made = makeRecipient<TMiscInfoRcpt>(value);
            else if (name == "cc_recipient")
                made = makeRecipient<TMiscInfoCC>(value);
            else if (name == "bcc_recipient")
                made = makeRecipient<TMiscInfoBCC>(value);
            else if (name == "comment_to")
                made = makeLink<TMiscInfoCommTo>(value);
            else if (name == "commented_in")
                made = makeLink<TMiscInfoCommIn>(value);
            else if (name == "footnote_to")
                made = makeLink<TMiscInfoFootTo>(value);
            else if (name == "footnoted_in")
                made = makeLink<TMiscInfoFootIn>(value);
            if (made) {
                current = made.get();
                items.push_back(std::move(made));
                continue;
            }
            // The rest describe the item before them; one that does not fit it is ignored.
            auto *recipient = dynamic_cast<TMiscInfoNormal *>(current);
            if (name == "local_no") {
                if (recipient)
                    recipient->mLocalNo = VariantToInt(value);
            } else if (name == "received_at") {
                if (recipient)
                    recipient->mReceivedAt = DecodeLyskomTime(value);
            } else if (name == "sender") {
                if (recipient)
                    recipient->mSender = VariantToInt(value);
                else if (auto *commTo = dynamic_cast<TMiscInfoCommTo *>(current))
                    commTo->mSender = VariantToInt(value);
            } else if (name == "sent_at") {
                if (recipient)
                    recipient->mSentAt = DecodeLyskomTime(value);
                else if (dynamic_cast<TMiscInfoCommTo *>(current) || dynamic_cast<TMiscInfoFootTo *>(current))
                    static_cast<TMiscInfoMbx *>(current)->mSentAt = DecodeLyskomTime(value);
            }
        }
        std::lock_guard guard(status.mLock);
        status.mMiscInfos.reserve(status.mMiscInfos.size() + items.size());
        for (auto &item : items)
            status.mMiscInfos.push_back(std::move(item));
    }

    if (NodeHasField(node, "aux_items")) {
        const ILKCollectionPtr list = GetNodeChild(node, "aux_items");
        const int count = GetNodeCount(list);
        {
            std::lock_guard guard(status.mLock);
            status.mAuxItems.reserve(status.mAuxItems.size() + size_t(count));
        }
        for (int i = 0; i < count; ++i) {
            const ILKCollectionPtr aux = GetNodeItemNode(list, i);
            TAuxItem item;
            item.AuxNo = GetNodeInt(aux, "aux_no");
            item.Tag = GetNodeInt(aux, "tag");
            item.Creator = GetNodeInt(aux, "creator");
            item.CreatedAt = DecodeLyskomTime(GetNodeValue(aux, "created_at"));
            item.Deleted = GetNodeFlag(aux, "flags.deleted");
            item.Inherit = GetNodeFlag(aux, "flags.inherit");
            item.Secret = GetNodeFlag(aux, "flags.secret");
            item.HideCreator = GetNodeFlag(aux, "flags.hide_creator");
            item.DontGarb = GetNodeFlag(aux, "flags.dont_garb");
            item.InheritLimit = GetNodeInt(aux, "inherit_limit");
            item.Data = GetNodeText(aux, "data");
            status.AddAuxItem(item);
        }
    }
}

TextStatPtr StatusOrCached(int32_t textNo, const TextStatPtr &status)
{
    if (status)
        return status;
    if (textNo == 0)
        return {};
    return GetTextStat(textNo);
}

void GetRecipientListIf(ConfAndListArray &pairs, int32_t textNo, TextStatType::MiscInfoTest test,
                        const TextStatPtr &status)
{
    pairs.clear();
    if (textNo == 0)
        return;
    const TextStatPtr stat = StatusOrCached(textNo, status);
    if (!stat)
        return;
    std::lock_guard guard(stat->mLock);
    for (const auto &item : stat->mMiscInfos) {
        auto *recipient = dynamic_cast<const TMiscInfoNormal *>(item.get());
        if (recipient && test(item.get()))
            pairs.push_back({recipient->mConfNo, recipient->mLocalNo});
    }
}

int32_t LocalNoInConf(int32_t conference, int32_t textNo)
{
    if (conference <= 0 || textNo == 0)
        return 0;
    const TextStatPtr stat = GetTextStat(textNo);
    if (!stat)
        return 0;
    std::lock_guard guard(stat->mLock);
    for (const auto &item : stat->mMiscInfos) {
        auto *recipient = dynamic_cast<const TMiscInfoNormal *>(item.get());
        if (recipient && recipient->mConfNo == conference)
            return recipient->mLocalNo;
    }
    return 0;
}

bool FindAuxItem(int32_t &index, int32_t textNo, int32_t auxNo, int32_t tag, int32_t creator)
{
    if (auxNo == 0 && tag == 0 && creator == 0)
        return false;
    const TextStatPtr stat = GetTextStat(textNo);
    if (!stat)
        return false;
    std::lock_guard guard(stat->mLock);
    for (size_t i = 0; i < stat->mAuxItems.size(); ++i) {
        const TAuxItem &item = *stat->mAuxItems[i];
        if ((auxNo == 0 || item.AuxNo == auxNo) && (tag == 0 || item.Tag == tag)
            && (creator == 0 || item.Creator == creator)) {
            index = int32_t(i);
            return true;
        }
    }
    return false;
}

namespace {

bool hasLink(int32_t textNo, bool (*test)(const TMiscInfo *))
{
    if (textNo <= 0)
        return false;
    const TextStatPtr stat = GetTextStat(textNo);
    return stat && stat->FindMiscInfoIf(test, 0) != nullptr;
}

bool isCommentOrFootnoteTo(const TMiscInfo *item)
{
    return dynamic_cast<const TMiscInfoCommTo *>(item) || dynamic_cast<const TMiscInfoFootTo *>(item);
}

bool isCommentedOrFootnotedIn(const TMiscInfo *item)
{
    return dynamic_cast<const TMiscInfoCommIn *>(item) || dynamic_cast<const TMiscInfoFootIn *>(item);
}

} // namespace

bool IsCommentOrFootnote(int32_t textNo)
{
    return hasLink(textNo, &isCommentOrFootnoteTo);
}

bool HasCommentsOrFootnotes(int32_t textNo)
{
    return hasLink(textNo, &isCommentedOrFootnotedIn);
}

bool SentToMemberConf(int32_t textNo)
{
    if (textNo == 0)
        return false;
    const TextStatPtr stat = GetTextStat(textNo);
    if (!stat)
        return false;
    std::vector<int32_t> confs;
    {
        std::lock_guard guard(stat->mLock);
        for (const auto &item : stat->mMiscInfos) {
            if (dynamic_cast<const TMiscInfoBCC *>(item.get()))
                continue;
            if (auto *recipient = dynamic_cast<const TMiscInfoNormal *>(item.get()))
                confs.push_back(recipient->mConfNo);
        }
    }
    // The membership table's lock is taken after the status's lock was released.
    for (int32_t conf : confs) {
        if (GetMembership(conf))
            return true;
    }
    return false;
}

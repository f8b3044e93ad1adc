// Texts for the view tests without a server: statuses, bodies and memberships put straight
// into the program's caches, names answered by a cache object of our own, and recorders for
// what a followed link hands on (the reading window, the main window's commands, the
// address opener).
#pragma once

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskommembership.h"
#include "core/readingwindow.h"
#include "ui/reading/textlinks.h"
#include "ui/reading/viewcommands.h"

#include <QHash>
#include <QList>
#include <QUrl>

namespace ViewsTest {

class NameCache : public ILKCache {
public:
    QHash<int, QByteArray> names;
    void SetCommunication(const ILKCommunicationPtr &) override {}
    int GetConfName(QByteArray &name, int conference) override
    {
        if (!names.contains(conference))
            return 1;
        name = names.value(conference);
        return 0;
    }
    ILKTextMapPtr GetTextMap() override { return nullptr; }
    void Clear() override {}
    QByteArray DumpText() override { return {}; }
};

// No communication and no transactions: every request fails at once as "not connected".
class Factory : public ITervaxFactory {
public:
    std::shared_ptr<NameCache> cache = std::make_shared<NameCache>();
    ILKCommunicationPtr CreateCommunication() override { return nullptr; }
    ILKTransactionPtr CreateTransaction() override { return nullptr; }
    ILKCachePtr CreateCache() override { return cache; }
};

struct Followed {
    QList<int> shownTexts;
    QList<int> goneTo;
    QList<QUrl> opened;
};

class RecordingWindow : public Core::IReadingWindow {
public:
    explicit RecordingWindow(Followed *f) : followed(f) {}
    void ShowText(int textNo, bool addToHistory) override
    {
        if (addToHistory)
            followed->shownTexts.append(textNo);
    }
    Followed *followed;
};

class RecordingCommands : public IViewCommands {
public:
    explicit RecordingCommands(Followed *f) : followed(f) {}
    void GoToConference(int32_t confNo) override { followed->goneTo.append(confNo); }
    Followed *followed;
};

inline QDateTime at(int day, int hour, int minute, int second)
{
    return QDateTime(QDate(2026, 12, day), QTime(hour, minute, second));
}

template <class C>
C *misc(TextStatType &stat)
{
    auto item = std::make_unique<C>();
    C *raw = item.get();
    stat.AddMiscInfo(std::move(item));
    return raw;
}

inline void recipient(TextStatType &stat, int conf, int localNo, int sender = 0, const QDateTime &sentAt = {})
{
    auto *item = misc<TMiscInfoRcpt>(stat);
    item->mConfNo = conf;
    item->mLocalNo = localNo;
    item->mSender = sender;
    item->mSentAt = sentAt;
}

template <class C>
void link(TextStatType &stat, int textNo)
{
    misc<C>(stat)->mTextNo = textNo;
}

inline void aux(TextStatType &stat, int tag, const QByteArray &data, int creator = 0, const QDateTime &createdAt = {})
{
    TAuxItem item;
    item.Tag = tag;
    item.Data = data;
    item.Creator = creator;
    item.CreatedAt = createdAt;
    stat.AddAuxItem(item);
}

inline std::shared_ptr<TextStatType> status(int author, const QDateTime &created, int marks = 0)
{
    auto stat = std::make_shared<TextStatType>();
    stat->mAuthor = author;
    stat->mCreationTime = created;
    stat->mMarkCount = marks;
    return stat;
}

inline void store(int textNo, const std::shared_ptr<TextStatType> &stat, const QByteArray &text)
{
    if (stat)
        StoreTextStat(textNo, stat);
    if (!text.isNull())
        StoreText(std::make_shared<TLyskomText>(textNo, text), false);
}

inline void member(int conf)
{
    auto membership = std::make_shared<TLyskomMembership>();
    membership->mConfNo = conf;
    PutMembership(membership);
}

// Sets up the process objects once per test program and routes what links hand on to the
// recorder given.
inline void setUp(Factory &factory, Followed &followed)
{
    QLocale::setDefault(QLocale::c());
    InitializeCoreModule();
    SetTervaxFactory(&factory);
    CreateCache();
    Core::RegisterReadingWindow(std::make_shared<RecordingWindow>(&followed));
    RegisterViewCommands(std::make_shared<RecordingCommands>(&followed));
    SetUrlOpener([&followed](const QUrl &url) {
        followed.opened.append(url);
        return true;
    });
}

inline void tearDown()
{
    SetUrlOpener({});
    RegisterViewCommands(nullptr);
    Core::RegisterReadingWindow(nullptr);
    ReleaseCache();
    FinalizeCoreModule();
    SetTervaxFactory(nullptr);
}

} // namespace ViewsTest

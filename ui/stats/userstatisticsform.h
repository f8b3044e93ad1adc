// The person statistics window: the person's status and one row per membership with how
// far the person has read. Filled by a worker that fetches the memberships' conferences and
// names ahead in batches and hands the rows over in the list's order.
#pragma once

#include "platform/threads.h"
#include "ui/stats/statslists.h"

#include <tervax/tervax.h>

#include <QPointer>

#include <cstdint>
#include <memory>

class TUserStatisticsForm;

// The property rows of a get-person-stat reply's "result" node, in the window's order.
TStatRows PersonStatRows(const ILKCollectionPtr &result);

namespace UserStatistics {

class TWorkerThread : public Platform::Thread {
public:
    TWorkerThread(TUserStatisticsForm *form, int32_t person) : mForm(form), mPersNo(person) {}
    ~TWorkerThread() override;

    static constexpr int BatchSize = 100;

protected:
    void Execute() override;

private:
    void Run();
    void Post(std::function<void(TUserStatisticsForm *)> work);
    QPointer<TUserStatisticsForm> mForm;
    const int32_t mPersNo;
    QByteArray mCaption;
    ILKCollectionPtr mResult;
};

} // namespace UserStatistics

class TUserStatisticsForm : public TStatisticsListsForm {
    Q_OBJECT

public:
    // The window of one person; the caller shows it.
    static TUserStatisticsForm *CreateForPerson(int32_t person, QWidget *owner = nullptr);
    ~TUserStatisticsForm() override;

    void FormShow();
    // Disconnect: the worker stops at its next step; the window joins it when it goes.
    void StopWorker();

    // Set on the window thread once the worker has handed over its last row.
    bool Filled = false;
    int32_t PersNo = 0;
    QTreeWidget *MembershipListView = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TUserStatisticsForm(QWidget *owner, int32_t person);
    std::unique_ptr<UserStatistics::TWorkerThread> mWorker;
};

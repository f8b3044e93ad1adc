// The conference statistics window: what the server tells about one conference (or a
// person's letterbox) and one row per member with how far the member has read. Filled by
// a worker that asks for every member's read state and name at once and hands the rows
// over in batches, in the member list's order.
#pragma once

#include "core/requests.h"
#include "platform/threads.h"
#include "ui/stats/statslists.h"

#include <tervax/tervax.h>

#include <QPointer>

#include <cstdint>
#include <memory>

class TConfStatisticsForm;

namespace ConfStatistics {

class TWorkerThread : public Platform::Thread {
public:
    TWorkerThread(TConfStatisticsForm *form, int32_t conference) : mForm(form), mConfNo(conference) {}
    ~TWorkerThread() override;

    static constexpr int BatchSize = 100;

    bool GetConfStat();
    bool GetConfStatOld();
    bool GetMembers();
    bool GetMembersOld();
    void AddStat(const QByteArray &label, const QByteArray &value);
    // The property rows of the conference reply held in mTransaction.
    void BuildStatRows();

    QStringList PendingLabels;
    QStringList PendingValues;

protected:
    void Execute() override;

private:
    void Run();
    void Post(std::function<void(TConfStatisticsForm *)> work);
    // The rows of a batch of members from their query-read-texts posted before (null: not
    // sent), in order.
    void AddMembers(const QList<TMemberEntry> &members, const QList<ILKTransactionPtr> &queries);

    QPointer<TConfStatisticsForm> mForm;
    const int32_t mConfNo;
    ILKTransactionPtr mTransaction;
    QByteArray mCaption;
    ILKCollectionPtr mNode;
    QByteArray mCreatorName;
    QByteArray mSuperConfName;
    QByteArray mSupervisorName;
};

} // namespace ConfStatistics

class TConfStatisticsForm : public TStatisticsListsForm {
    Q_OBJECT

public:
    static TConfStatisticsForm *CreateForConference(int32_t conference, QWidget *owner = nullptr);
    ~TConfStatisticsForm() override;

    void FormShow();
    // Disconnect: the worker stops at its next step; the window joins it when it goes.
    void StopWorker();

    int32_t ConfNo = 0;
    QTreeWidget *MembersListView = nullptr;
    // Set on the window thread once the worker has handed over its last row.
    bool Filled = false;

protected:
    void showEvent(QShowEvent *event) override;

private:
    TConfStatisticsForm(QWidget *owner, int32_t conference);
    std::unique_ptr<ConfStatistics::TWorkerThread> mWorker;
};

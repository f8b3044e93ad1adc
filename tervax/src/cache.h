// The cache object: conference names and the local-to-global text map, both filled from
// the server on a miss and emptied on every connect and disconnect of the communication
// object it serves. The name cache follows asynchronous new-name messages.
#pragma once

#include <tervax/tervax.h>

#include "communication.h"

#include <QHash>
#include <QMap>

#include <mutex>

namespace Tervax {

class Cache final : public ILKCache,
                    public ILKTextMap,
                    public ILKCachePrefetch,
                    public ConnectionListener,
                    public std::enable_shared_from_this<Cache> {
public:
    ~Cache() override;

    void SetCommunication(const ILKCommunicationPtr &communication) override;
    int GetConfName(QByteArray &name, int conference) override;
    ILKTextMapPtr GetTextMap() override;
    void Clear() override;
    QByteArray DumpText() override;

    int LocalToGlobal(int conference, int local) override;
    void AddMapping(int conference, int local, int text) override;
    int FindNextExisting(int conference, int from, int to) override;
    void PrefetchBlocks(const QList<QPair<int, int>> &conferenceAndLocal) override;
    void PrefetchNames(const QList<int> &conferences) override;
    void PrefetchNamesWhile(const QList<int> &conferences, const std::function<void()> &meanwhile) override;
    void StoreName(int conference, const QByteArray &name) override;

    void connectionEvent(int number, const ILKCollectionPtr &event) override;
    void connectionStatus(int status) override;

private:
    struct ConfMap {
        QMap<int, int> texts;  // local -> global; 0 when known to have none
        QMap<int, int> ranges; // stretches the server described: begin -> end (exclusive)
    };
    struct Fetched {
        bool ok = false;
        bool more = true; // texts may exist after the stretch
        int end = 0;      // first local number after the stretch
    };

    // The end of the described stretch holding `local`, 0 when none does.
    static int coveredEnd(const ConfMap &map, int local);
    // Asks the server about the texts from `local` on; no lock held while it waits.
    Fetched fetch(int conference, int local);
    static ILKTransactionPtr makeBlockRequest(int conference, int local, bool useGetMap);
    // Reads a block reply and stores what it describes (unless the map was cleared since
    // `epoch`). `missing` is set when the server lacks the request asked.
    Fetched apply(int conference, int local, const ILKTransactionPtr &t, bool useGetMap, quint64 epoch,
                  bool *missing);
    static Fetched nothingFrom(int local);

    std::mutex m_mutex;
    ILKCommunicationPtr m_communication;
    QHash<int, QByteArray> m_names;
    QHash<int, ConfMap> m_maps;
    bool m_useGetMap = false; // the server lacks local-to-global
    quint64 m_epoch = 0;      // bumped by every clear; older answers are not stored
};

} // namespace Tervax

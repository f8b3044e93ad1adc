// Shared by the reading tests that run against a private lyskomd: a server with an author
// and a reader, conferences and texts made by the test, the program's own connection
// logged on as the reader with the reader's memberships loaded, and a reading window that
// records what the reading engine hands it.
#pragma once

#include "lyskomserver.h"

#include "core/caches.h"
#include "core/globals.h"
#include "core/lyskommembership.h"
#include "core/markasread.h"
#include "core/readingwindow.h"
#include "core/requests.h"

#include <QtTest>

#include <mutex>

namespace ReadingTest {

using TestSupport::hollerith;

// A misc-info item of create-text: 0 recipient, 1 carbon copy, 2 comment to, 4 footnote to.
struct Misc {
    int kind;
    int number;
};

// Records every call; all calls arrive on the window thread.
class RecordingWindow : public Core::IReadingWindow {
public:
    QList<QByteArray> captions;
    int selected = -1;
    QList<int> shown;
    QList<int> selections;
    QList<QByteArray> log;
    // The subject-tree work in the order it arrived: 0 for a clear, else the text number.
    QList<int> tree;
    QList<bool> treeComplete; // whether status and body came with each added text
    int endBusy = 0;
    int updates = 0;
    int disconnects = 0;
    std::function<void()> onEndBusy;
    std::function<void()> onCurrentConference;

    QList<QByteArray> ConferenceItemCaptions() override { return captions; }
    int SelectedConferenceItem() override { return selected; }
    void SelectConferenceItem(int index) override
    {
        selected = index;
        selections.append(index);
    }
    int CurrentConference() override
    {
        if (onCurrentConference)
            onCurrentConference();
        return selected >= 0 && selected < captions.size() ? captions[selected].toInt() : 0;
    }
    void ShowText(int textNo, bool addToHistory) override
    {
        if (addToHistory)
            shown.append(textNo);
    }
    void EndBusy() override
    {
        ++endBusy;
        if (onEndBusy)
            onEndBusy();
    }
    void UpdateConferenceList() override { ++updates; }
    void ClearSubjectTree() override { tree.append(0); }
    void AddToSubjectTree(int textNo, const TextStatPtr &status, const TLyskomTextPtr &text) override
    {
        tree.append(textNo);
        treeComplete.append(status && text && text->mTextNo == textNo);
    }
    void AddEventLogLine(const QByteArray &line) override { log.append(line); }
    void Disconnect() override { ++disconnects; }
};

class Fixture {
public:
    TestSupport::LyskomServer server;
    ILKCommunicationPtr admin;
    ILKCommunicationPtr author;
    int authorNo = 0;
    int readerNo = 0;
    QByteArray readerPassword = "reader-pw";
    // The library the program uses (default: the one the tests link), and the port it
    // connects to (default: the server's).
    ITervaxFactory *programFactory = nullptr;
    quint16 programPort = 0;

    // Starts the server, makes the author and the reader, and logs the program on as the
    // reader.
    bool start(QString *error)
    {
        if (!server.start(error))
            return false;
        admin = TestSupport::connectAndLogin(server.port(), 5, "gazonk", error);
        if (!admin)
            return false;
        ILKCommunicationPtr first = TestSupport::connectTo(server.port(), error);
        if (!first)
            return false;
        authorNo = TestSupport::createPerson(first, TestSupport::uniqueName("Author"), "author-pw", error);
        author = first;
        ILKCommunicationPtr second = TestSupport::connectTo(server.port(), error);
        if (!second)
            return false;
        readerNo = TestSupport::createPerson(second, TestSupport::uniqueName("Reader"), readerPassword, error);
        second->Shutdown();
        if (authorNo <= 0 || readerNo <= 0)
            return false;
        return logOnProgram(error);
    }

    // The program's own connection, as the log-on leaves it.
    bool logOnProgram(QString *error)
    {
        SetTervaxFactory(programFactory ? programFactory : TestSupport::factory());
        ReleaseCache();
        ReleaseCommunication();
        StartNewSessionGeneration();
        if (!CreateCommunication())
            return false;
        const ILKCommunicationPtr comm = GetCommunication();
        comm->SetHost(server.host());
        comm->SetPort(QString::number(programPort ? programPort : server.port()));
        comm->SetLocalUserName("reader");
        if (!comm->Connect()) {
            *error = "the program could not connect";
            return false;
        }
        CreateCache();
        ILKTransactionPtr t;
        if (!ExecuteRequest(62, QByteArray::number(readerNo) + ' ' + hollerith(readerPassword) + " 0", &t)) {
            *error = "the program could not log on";
            return false;
        }
        MyPersonNo = readerNo;
        ReadMarkSessionStarted(server.host(), QString::number(server.port()), readerNo);
        return true;
    }

    // A conference with the author and the reader as members.
    int conference(const QByteArray &name)
    {
        QString error;
        const int c = TestSupport::createConference(admin, TestSupport::uniqueName(name), "00000000", &error);
        if (c <= 0 || !TestSupport::addMember(admin, c, authorNo, &error) || !TestSupport::addMember(admin, c, readerNo, &error))
            qWarning("conference %s: %s", name.constData(), qPrintable(error));
        return c;
    }

    // create-text with the misc-info items given; by the author unless comm is given.
    int text(const QByteArray &subjectAndBody, const QList<Misc> &misc, ILKCommunicationPtr comm = {})
    {
        QByteArray items = QByteArray::number(misc.size()) + " {";
        for (const Misc &m : misc)
            items += ' ' + QByteArray::number(m.kind) + ' ' + QByteArray::number(m.number);
        items += " }";
        const QByteArray arguments = hollerith(subjectAndBody) + ' ' + items + " 0 { }";
        if (!comm) {
            const ILKTransactionPtr t = TestSupport::execute(author, 86, arguments);
            return t->Failed() ? 0 : VariantToInt(t->GetResponse()->GetValue("result"));
        }
        ILKTransactionPtr t;
        return ExecuteRequest(86, arguments, &t) ? VariantToInt(GetReplyValue(t, "result")) : 0;
    }

    // The reader's memberships as the membership loading leaves them, caches emptied.
    bool loadMemberships()
    {
        ClearAllCaches();
        ILKCollectionPtr list;
        if (FetchMembershipList(list, readerNo) != 0)
            return false;
        QList<int32_t> conferences;
        for (int i = 0; i < list->GetCount(); ++i) {
            auto membership = std::make_shared<TLyskomMembership>();
            membership->LoadFromCollection(list->GetItemNode(i));
            membership->mHasUnread = true;
            PutMembership(membership);
            conferences.append(membership->mConfNo);
        }
        // As the log-on does: the conference list counts only from loaded conferences.
        PrefetchConferences(conferences, true);
        return true;
    }

    // query-read-texts-old from a second connection of the reader: the mark and the read
    // numbers above it.
    QPair<int, QList<int>> serverMarks(int conference)
    {
        const ILKCommunicationPtr other = TestSupport::connectAndLogin(server.port(), readerNo, readerPassword);
        if (!other)
            return {-1, {}};
        const ILKCollectionPtr reply =
            TestSupport::request(other, 9, QByteArray::number(readerNo) + ' ' + QByteArray::number(conference));
        other->Shutdown();
        QPair<int, QList<int>> result{VariantToInt(reply->GetValue("result.last_text_read")), {}};
        const ILKCollectionPtr read = reply->GetNode("result.read_texts");
        for (int i = 0; read && i < read->GetCount(); ++i)
            result.second.append(VariantToInt(read->GetItem(i)));
        return result;
    }

    int localNo(int conference, int textNo)
    {
        const ILKCollectionPtr reply = TestSupport::request(admin, 90, QByteArray::number(textNo));
        const ILKCollectionPtr misc = reply->GetNode("result.misc_info");
        for (int i = 0; misc && i + 1 < misc->GetCount(); ++i) {
            if (misc->GetItemName(i) == "recipient" && VariantToInt(misc->GetItem(i)) == conference)
                return VariantToInt(misc->GetItem(i + 1));
        }
        return 0;
    }
};

} // namespace ReadingTest

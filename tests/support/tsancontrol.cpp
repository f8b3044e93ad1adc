// A plain data race across a QThread, which ThreadSanitizer must report with every
// suppression file of the tests: a file that hides this hides every race with a worker.
#include <QThread>

int shared = 0;

int main()
{
    QThread *thread = QThread::create([] { shared = 1; });
    thread->start();
    shared = 2;
    thread->wait();
    delete thread;
    return 0;
}

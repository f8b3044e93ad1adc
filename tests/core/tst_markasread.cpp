#include <QtTest>
class TestMarkAsRead : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestMarkAsRead)
#include "tst_markasread.moc"

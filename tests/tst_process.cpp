#include "TestSupport.h"
class T : public QObject {
    Q_OBJECT
};
TOLVANE_TEST_MAIN(T)
#include "tst_process.moc"

// Turning a typed name into one conference or person number: one match is taken at once,
// several are offered in the choose-name dialog (the prompt dialog "choose-name", which gets
// the matches as a QList<ConfZInfoType> and answers Ok with the chosen number as an int).
#pragma once

#include <tervax/tervax.h>

#include <QByteArray>
#include <QFlags>
#include <QList>
#include <QMetaType>

#include <cstdint>

enum TLKConfType { ctUsers = 1, ctConferences = 2 };
Q_DECLARE_FLAGS(TLKConfTypes, TLKConfType)
Q_DECLARE_OPERATORS_FOR_FLAGS(TLKConfTypes)

struct ConfZInfoType {
    QByteArray name;
    bool rd_prot = false;
    bool original = false;
    bool secret = false;
    bool letterbox = false;
    int32_t conf_no = 0;
};
Q_DECLARE_METATYPE(ConfZInfoType)
Q_DECLARE_METATYPE(QList<ConfZInfoType>)

// How a lookup ended, so that a caller can tell a failed request from a cancelled choice
// (both return -1).
enum class TLookupOutcome { Found, NoMatch, Cancelled, Failed };

// The number of the only match; 0 when nothing matched; the chosen number when several
// matched (0 when the dialog's choice was empty); -1 when the request failed or the choice
// was cancelled. failed (when given) receives the failed transaction.
int32_t LookupName(const QByteArray &name, TLKConfTypes kinds, TLookupOutcome *outcome = nullptr,
                   ILKTransactionPtr *failed = nullptr);
// The same with a server-side regular expression (re-z-lookup).
int32_t LookupNameRegexp(const QByteArray &pattern, TLKConfTypes kinds, TLookupOutcome *outcome = nullptr,
                         ILKTransactionPtr *failed = nullptr);

namespace Core {
// The argument text: H(name), then "1"/"0" for persons and for conferences.
QByteArray LookupArguments(const QByteArray &name, TLKConfTypes kinds);
// The matches of a lookup reply's "result" list, in reply order.
QList<ConfZInfoType> ReadConfZInfoList(const ILKCollectionPtr &list);
} // namespace Core

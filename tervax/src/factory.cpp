// The library's one exported entry point.
#include "cache.h"
#include "communication.h"
#include "transaction.h"

namespace Tervax {
namespace {

class Factory final : public ITervaxFactory {
public:
    ILKCommunicationPtr CreateCommunication() override { return std::make_shared<Communication>(); }
    ILKTransactionPtr CreateTransaction() override { return std::make_shared<Transaction>(); }
    ILKCachePtr CreateCache() override { return std::make_shared<Cache>(); }
};

} // namespace
} // namespace Tervax

extern "C" __attribute__((visibility("default"))) ITervaxFactory *TervaxGetFactory()
{
    // The object is built on the first call, even when several threads arrive together, and later
    // calls return the same pointer. The caller doesn't own it and must not delete it.
    static Tervax::Factory factory;
    return &factory;
}

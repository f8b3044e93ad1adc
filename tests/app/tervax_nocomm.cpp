// A communications library that loads and gives a factory, but whose factory makes no
// communication object: the program must say so at start-up rather than open a window
// that can never connect.
#include <tervax/tervax.h>

namespace {

class NoCommunicationFactory final : public ITervaxFactory {
public:
    ILKCommunicationPtr CreateCommunication() override { return nullptr; }
    ILKTransactionPtr CreateTransaction() override { return nullptr; }
    ILKCachePtr CreateCache() override { return nullptr; }
};

} // namespace

extern "C" __attribute__((visibility("default"))) ITervaxFactory *TervaxGetFactory()
{
    static NoCommunicationFactory factory;
    return &factory;
}

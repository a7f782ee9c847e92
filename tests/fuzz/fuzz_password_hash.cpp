// Stored password-hash strings, checked against a secret: the first line of the input is the
// secret, the rest the stored hash.
#include "core/auth/password_hasher.h"
#include "fuzz_support.h"

using namespace kestrune;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString input = fuzz::text(data, size);
    const qsizetype newline = input.indexOf(QLatin1Char('\n'));
    const QString secret = newline < 0 ? QString() : input.left(newline);
    const QString stored = newline < 0 ? input : input.mid(newline + 1);
    fuzz::expectingRefusals([&] { (void)PasswordHasher::verify(secret, stored); });
    return 0;
}

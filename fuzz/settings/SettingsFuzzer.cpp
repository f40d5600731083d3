#include "settings/SettingsStore.h"

#include <cstdint>
#include <cstdlib>

using namespace Qt::Literals::StringLiterals;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Both stores hold the same sections, keys and values in the same order.
void checkSameContent(const SettingsStore& a, const SettingsStore& b)
{
    const QStringList sections = a.sections();
    check(sections == b.sections());
    for (const QString& section : sections) {
        const QStringList keys = a.keys(section);
        check(keys == b.keys(section));
        for (const QString& key : keys) {
            check(a.readString(section, key) == b.readString(section, key));
            check(a.readInteger(section, key, 7) == b.readInteger(section, key, 7));
        }
    }
}

} // namespace

// Parses arbitrary bytes as a settings file; what is written back must read back the same, and
// a value written from the input's text must not change any other key.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SettingsStore store;
    if (!store.deserialize(bytes)) {
        check(store.sections().isEmpty());
        return 0;
    }
    const QByteArray written = store.serialize();
    SettingsStore reread;
    check(reread.deserialize(written));
    checkSameContent(store, reread);
    check(reread.serialize() == written);

    store.writeString(u"Settings", u"Fuzz Value", QString::fromUtf8(bytes));
    SettingsStore withValue;
    check(withValue.deserialize(store.serialize()));
    checkSameContent(store, withValue);
    return 0;
}

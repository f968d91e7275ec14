#pragma once

#include "VaultCrypto.h"
#include "VaultKey.h"
#include "VaultRandomForTesting.h"

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QTest>

#include <cstring>
#include <memory>
#include <mutex>

namespace vivevod::test {

inline QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text));
}

// The bytes with the one at `at` replaced.
inline QByteArray patched(QByteArray bytes, qsizetype at, char value) {
    bytes[at] = value;
    return bytes;
}

inline VaultKey keyOf(const QByteArray& bytes) {
    return *VaultKey::fromData(bytes);
}

inline VaultKey freshKey() {
    return *VaultKey::generate();
}

// While alive, the vault's random source hands out the given blocks in order (each request must
// match the next block's length), then fails the test on any further request.
class ScriptedRandom {
  public:
    explicit ScriptedRandom(QList<QByteArray> blocks) : m_state(std::make_shared<State>()) {
        m_state->blocks = std::move(blocks);
        auto state = m_state;
        vaultcrypto::setRandomSourceForTesting([state](unsigned char* out, std::size_t count) {
            std::lock_guard lock(state->mutex);
            if (state->next >= state->blocks.size() ||
                std::size_t(state->blocks[state->next].size()) != count) {
                state->misused = true;
                std::memset(out, 0, count);
                return;
            }
            std::memcpy(out, state->blocks[state->next].constData(), count);
            ++state->next;
        });
    }
    ~ScriptedRandom() { vaultcrypto::setRandomSourceForTesting({}); }
    bool usedExactly() const {
        std::lock_guard lock(m_state->mutex);
        return !m_state->misused && m_state->next == m_state->blocks.size();
    }

  private:
    struct State {
        QList<QByteArray> blocks;
        qsizetype next = 0;
        bool misused = false;
        std::mutex mutex;
    };
    std::shared_ptr<State> m_state;
};

// The vectors written by tests/vault/fixtures/make_vault_vectors.py with an implementation of
// their own.
inline QJsonObject vaultVectors() {
    QFile file(QStringLiteral(VIVEVOD_VAULT_FIXTURES_DIR "/vault_vectors.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

inline QByteArray hexValue(const QJsonValue& value) {
    return QByteArray::fromHex(value.toString().toLatin1());
}

}  // namespace vivevod::test

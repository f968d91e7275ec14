#pragma once

#include "FakeBackendService.h"
#include "platform/InMemoryKeychainBackend.h"

#include <QByteArray>

#include <memory>

namespace vivevod::test {

// The world a backend or account test runs in: a fake production and a fake development service
// on 127.0.0.1, the backend configuration pointing at them (web origins "https://web.prod.test"
// and "https://web.dev.test"), an in-memory keychain as the process-wide one, and the standard
// user defaults in a folder of their own. Make one in initTestCase(), before anything reads the
// user defaults, the configuration or the keychain. Main thread.
//
// Classes of one process run one after another, each with an environment of its own: a default
// app that an earlier class configured is configured again for this environment's services and
// keychain, and the destructor leaves the process as a later class expects it (the switches off,
// the keychain items gone, the configuration folder variable as it was). The user defaults'
// folder is one per process, since the process keeps the store it first opened.
class BackendTestEnvironment {
  public:
    BackendTestEnvironment();
    ~BackendTestEnvironment();
    BackendTestEnvironment(const BackendTestEnvironment&) = delete;
    BackendTestEnvironment& operator=(const BackendTestEnvironment&) = delete;

    FakeBackendService production;
    FakeBackendService development;
    std::shared_ptr<InMemoryKeychainBackend> keychain = std::make_shared<InMemoryKeychainBackend>();

    // Configures the backend (for the environment the user defaults select) and signs `account`
    // in through the default app's custom-token exchange with the fake service of that
    // environment. Fails the test when the sign-in fails.
    bool signIn(const FakeBackendService::Account& account);

    // Back to a fresh process: the default app deleted and not configured, the development
    // switches off, the keychain empty, the fakes' records cleared.
    void reset();

  private:
    QByteArray m_previousConfigHome;
    bool m_hadConfigHome = false;
};

}  // namespace vivevod::test

#include "pkcs11/module_state.h"

#include <pthread.h>
#include <unistd.h>

#include "pkcs11/module_error.h"

namespace p11 {
namespace {

// The lock is held across fork by the forking thread, so the child starts
// with it free whatever other threads of the parent were doing.
void beforeFork() {
    state().lock.lock();
}
void afterFork() {
    state().lock.unlock();
}

}  // namespace

ModuleState& state() {
    static ModuleState* module = [] {
        auto* made = new ModuleState;  // lives to the end of the process: clients call in from exit handlers
        pthread_atfork(beforeFork, afterFork, afterFork);
        return made;
    }();
    return *module;
}

void requireInitialized(ModuleState& module) {
    require(module.initialized && module.initializedIn == getpid(), CKR_CRYPTOKI_NOT_INITIALIZED);
}

void requireSlot(const ModuleState& module, CK_SLOT_ID slot) {
    require(slot < module.readers.size(), CKR_SLOT_ID_INVALID);
}

Card& cardOf(ModuleState& module, CK_SLOT_ID slot) {
    requireSlot(module, slot);
    // The driver holds one token at a time.
    if (!module.card || module.cardSlot != slot) {
        if (module.card) {
            module.card->disconnect();
        }
        module.card = std::make_unique<Card>(module.driver, module.readers[slot]);
        module.cardSlot = slot;
        module.objects.invalidate();
    }
    module.objects.refresh(*module.card);
    return *module.card;
}

ObjectRecord& visibleObject(ModuleState& module, CK_OBJECT_HANDLE handle) {
    ObjectRecord* object = module.objects.find(handle);
    require(object != nullptr, CKR_OBJECT_HANDLE_INVALID);
    require(!object->isPrivate() || module.sessions.login == Login::User, CKR_OBJECT_HANDLE_INVALID);
    return *object;
}

void resetState(ModuleState& module) {
    module.sessions.clear();
    module.sessions.login = Login::Nobody;
    module.objects = ObjectStore{};
    if (module.card) {
        module.card->disconnect();
    }
    module.card.reset();
    module.readers.clear();
}

}  // namespace p11

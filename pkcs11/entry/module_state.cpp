#include "pkcs11/entry/module_state.h"

#include "platform/fork_handlers.h"
#include "platform/process_id.h"
#include "pkcs11/base/module_error.h"

namespace p11 {
namespace {

// The forking thread waits for the calls in flight and holds the lifecycle
// across fork: every other lock is taken only inside a call, so the child
// starts with all of them free whatever the parent's threads were doing.
void beforeFork() {
    state().lifecycle.beforeFork();
}
void afterForkInParent() {
    state().lifecycle.afterForkInParent();
}
void afterForkInChild() {
    state().lifecycle.afterForkInChild();
}

}  // namespace

ModuleState& state() {
    static ModuleState* module = [] {
        auto* made = new ModuleState;  // lives to the end of the process: clients call in from exit handlers
        platform::setForkHandlers(beforeFork, afterForkInParent, afterForkInChild);
        return made;
    }();
    return *module;
}

void requireInitialized(ModuleState& module) {
    require(module.initialized && module.initializedIn == platform::currentProcessId(), CKR_CRYPTOKI_NOT_INITIALIZED);
}

void requireSlot(const ModuleState& module, CK_SLOT_ID slot) {
    require(slot < module.readers.size(), CKR_SLOT_ID_INVALID);
}

std::shared_ptr<Session> sessionOf(ModuleState& module, CK_SESSION_HANDLE handle) {
    std::lock_guard hold(module.lock);
    return module.sessions.get(handle);
}

Login loginOf(ModuleState& module) {
    std::lock_guard hold(module.lock);
    return module.sessions.login;
}

void endEveryOperation(ModuleState& module) {
    std::vector<std::shared_ptr<Session>> all;
    {
        std::lock_guard hold(module.lock);
        all = module.sessions.all();
    }
    for (const std::shared_ptr<Session>& session : all) {
        std::lock_guard own(session->lock);
        session->endOperations();
    }
}

namespace {

// With cardUse held alone. The driver holds one token at a time. The card
// connects at its first driver call, so that reading the token writes
// nothing.
Card& cardForSlot(ModuleState& module, CK_SLOT_ID slot) {
    if (!module.card || module.cardSlot != slot) {
        if (module.card) {
            module.card->disconnect();
        }
        module.card = std::make_unique<Card>(module.driver, module.readers[slot]);
        module.cardSlot = slot;
        ++module.cardConnection;
    }
    return *module.card;
}

}  // namespace

CardUse::CardUse(ModuleState& module, CK_SLOT_ID slot) {
    requireSlot(module, slot);
    for (;;) {
        hold_ = std::shared_lock(module.cardUse);
        if (module.card && module.cardSlot == slot) {
            card_ = module.card.get();
            return;
        }
        hold_.unlock();
        std::unique_lock sole(module.cardUse);
        cardForSlot(module, slot);
    }
}

CardAlone::CardAlone(ModuleState& module, CK_SLOT_ID slot) {
    requireSlot(module, slot);
    hold_ = std::unique_lock(module.cardUse);
    card_ = &cardForSlot(module, slot);
}

ObjectsInUse::ObjectsInUse(ModuleState& module, CK_SLOT_ID slot, View view)
    : module_(module), hold_(module.objectsLock), card_(module, slot) {
    if (module.objectsConnection != module.cardConnection) {
        module.objects.invalidate();
        module.objectsConnection = module.cardConnection;
    }
    if (view == View::Fresh) {
        refresh();
    }
}

ObjectRecord& visibleObject(ObjectStore& objects, Login login, CK_OBJECT_HANDLE handle) {
    ObjectRecord* object = objects.find(handle);
    require(object != nullptr, CKR_OBJECT_HANDLE_INVALID);
    require(!object->isPrivate() || login == Login::User, CKR_OBJECT_HANDLE_INVALID);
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

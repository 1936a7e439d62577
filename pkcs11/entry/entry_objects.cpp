// Object entry points: create, copy, destroy, attributes, search.
#include "pkcs11/entry/entry_points.h"
#include "pkcs11/entry/guard.h"

namespace p11 {
namespace {

// A change to a token object needs a read-write session, and a private
// object the user's login.
void checkWrite(Login login, const Session& session, bool token, bool isPrivate) {
    // The session is checked before the login, so a private token object in a read-only session
    // without login gives CKR_SESSION_READ_ONLY.
    if (token) {
        require(session.readWrite, CKR_SESSION_READ_ONLY);
    }
    if (isPrivate) {
        require(login == Login::User, CKR_USER_NOT_LOGGED_IN);
    }
}

// A session object belongs to an open session: a session closed by another
// thread makes none.
std::unique_lock<std::mutex> holdOpen(Session& session) {
    // The lock is returned, not released: the caller must keep it until the object exists, or the
    // session could close between the check and the creation.
    std::unique_lock own(session.lock);
    require(!session.closed, CKR_SESSION_HANDLE_INVALID);
    return own;
}

// An explicit CKA_PRIVATE wins. Without one, a template of class CKO_PRIVATE_KEY counts as private
// and anything else as public, so an imported private key needs the login by default.
bool privateByTemplate(const Attributes& given) {
    auto objectClass = given.find(CKA_CLASS);
    bool isPrivateKey = objectClass != given.end() && asUlong(objectClass->second) == CKO_PRIVATE_KEY;
    return flagOf(given, CKA_PRIVATE, isPrivateKey);
}

}  // namespace

CK_RV createObject(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                   CK_OBJECT_HANDLE_PTR object) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        require(object != nullptr, CKR_ARGUMENTS_BAD);
        Attributes given = readTemplate(attributes, count);
        // An imported private key's numbers leave no copy behind, whatever the outcome.
        struct Wiper {
            Attributes& values;
            // Runs on every way out, exceptions included. The wiper is declared after the
            // attributes it refers to, so it is destroyed first, while they still exist.
            ~Wiper() { wipeSecrets(values); }
        } wiper{given};
        // An object is a session object unless the template sets CKA_TOKEN, so a read-only session
        // can still create one.
        checkWrite(loginOf(module), *session, flagOf(given, CKA_TOKEN, false), privateByTemplate(given));
        // Held to the end of the call, and taken before the objects as in the other calls that
        // need both.
        auto open = holdOpen(*session);
        ObjectsInUse objects(module, session->slot, ObjectsInUse::View::AsLastRead);
        *object = objects.store().create(objects.card(), given, handle);
        return CKR_OK;
    });
}

CK_RV copyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE source, CK_ATTRIBUTE_PTR attributes, CK_ULONG count,
                 CK_OBJECT_HANDLE_PTR object) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        require(object != nullptr, CKR_ARGUMENTS_BAD);
        Login login = loginOf(module);
        auto open = holdOpen(*session);
        ObjectsInUse objects(module, session->slot);
        // A private source is subject to the login as well, so copying cannot be used to reach an
        // object the caller may not see.
        const ObjectRecord& original = visibleObject(objects.store(), login, source);
        Attributes changes = readTemplate(attributes, count);
        // The rights are judged for the copy, not the source. The copy is a session object unless
        // the changes set CKA_TOKEN, even if the source is on the token, but it inherits the
        // source's privacy unless the changes set CKA_PRIVATE.
        checkWrite(login, *session, flagOf(changes, CKA_TOKEN, false),
                   flagOf(changes, CKA_PRIVATE, original.isPrivate()));
        *object = objects.store().copy(original, changes, handle);
        return CKR_OK;
    });
}

CK_RV destroyObject(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE target) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        Login login = loginOf(module);
        ObjectsInUse objects(module, session->slot);
        // Taken by value, so the record passed to destroy stays whole whatever the store does to
        // its own entry.
        ObjectRecord object = visibleObject(objects.store(), login, target);
        checkWrite(login, *session, object.token, object.isPrivate());
        objects.store().destroy(objects.card(), object);
        return CKR_OK;
    });
}

CK_RV getObjectSize(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE target, CK_ULONG_PTR size) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        require(size != nullptr, CKR_ARGUMENTS_BAD);
        Login login = loginOf(module);
        ObjectsInUse objects(module, session->slot);
        const ObjectRecord& object = visibleObject(objects.store(), login, target);
        CK_ULONG total = 0;
        // The size is the sum of the value lengths alone: values of 4, 1 and 256 bytes give 261.
        // Attribute types and bookkeeping are not counted.
        for (const auto& [type, value] : object.attributes) {
            total += value.size();
        }
        *size = total;
        return CKR_OK;
    });
}

CK_RV getAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE target, CK_ATTRIBUTE_PTR attributes,
                        CK_ULONG count) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        require(attributes != nullptr || count == 0, CKR_ARGUMENTS_BAD);
        Login login = loginOf(module);
        ObjectsInUse objects(module, session->slot);
        const ObjectRecord& object = visibleObject(objects.store(), login, target);
        // The code from fillTemplate is returned as it is, so a problem with single attributes
        // reaches the caller that way and not as a fixed CKR_OK.
        return fillTemplate(object.attributes, object.objectClass, attributes, count);
    });
}

CK_RV setAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE target, CK_ATTRIBUTE_PTR attributes,
                        CK_ULONG count) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        Login login = loginOf(module);
        ObjectsInUse objects(module, session->slot);
        ObjectRecord object = visibleObject(objects.store(), login, target);
        // The check uses the object as it stands before the change, so the new attributes cannot
        // loosen what is needed to make it.
        checkWrite(login, *session, object.token, object.isPrivate());
        objects.store().setAttributes(objects.card(), object, readTemplate(attributes, count));
        return CKR_OK;
    });
}

CK_RV findObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR attributes, CK_ULONG count) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        Attributes wanted = readTemplate(attributes, count);
        // The login is read once, here: logging in or out later does not change the handles this
        // search has already collected.
        bool loggedIn = loginOf(module) == Login::User;
        std::lock_guard own(session->lock);
        // One search for each session. It has its own place beside the crypto operations, so a
        // search can be open while a signature is under way.
        require(!session->find, CKR_OPERATION_ACTIVE);
        ObjectsInUse objects(module, session->slot);
        // The handles are collected now and handed out later, so objects created after this call
        // do not appear, and a listed object may be gone by the time its handle is used.
        session->find = FindState{objects.store().search(wanted, loggedIn), 0};
        return CKR_OK;
    });
}

CK_RV findObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG maxCount, CK_ULONG_PTR count) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        std::lock_guard own(session->lock);
        require(session->find.has_value(), CKR_OPERATION_NOT_INITIALIZED);
        // A null array is accepted only with a maxCount of zero. A bad argument leaves the search
        // open and its position unchanged.
        require(count != nullptr && (objects != nullptr || maxCount == 0), CKR_ARGUMENTS_BAD);
        FindState& find = *session->find;
        CK_ULONG given = 0;
        // The position lives in the session, so each call goes on where the last one stopped. Five
        // handles read two at a time come as 2, 2, 1 and then 0, which tells the caller that the
        // search is done.
        while (given < maxCount && find.next < find.handles.size()) {
            objects[given++] = find.handles[find.next++];
        }
        *count = given;
        return CKR_OK;
    });
}

CK_RV findObjectsFinal(CK_SESSION_HANDLE handle) {
    return guarded([&](ModuleState& module) {
        std::shared_ptr<Session> session = sessionOf(module, handle);
        std::lock_guard own(session->lock);
        require(session->find.has_value(), CKR_OPERATION_NOT_INITIALIZED);
        // Needed even after findObjects has returned zero, since running out of handles does not
        // end the search and the next findObjectsInit would be refused.
        session->find.reset();
        return CKR_OK;
    });
}

}  // namespace p11

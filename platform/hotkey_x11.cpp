/*
 * Claims T with Control and Mod1 as a global key on the X root window and emits Pressed when it is
 * hit. Register finds the keycode and the NumLock bit, grabs the key once per lock state and then
 * installs the event filter, which checks key presses against the same values. Grabbed lists the
 * modifier sets obtained and also tells whether the key is registered; Unregister empties it.
 */
#include "platform/hotkey_x11.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

constexpr quint32 KeySymLowerT = 0x0074;
constexpr quint32 KeySymUpperT = 0x0054;
constexpr quint32 KeySymNumLock = 0xff7f;
constexpr quint16 Modifiers = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// Keycodes of the core keyboard mapping that carry one of the key symbols.
QList<quint8> KeyCodesOf(xcb_connection_t* c, std::initializer_list<quint32> symbols) {
    QList<quint8> codes;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, setup->min_keycode, count), nullptr);
    // No reply gives an empty list, which Register treats as failure.
    if (!reply) return codes;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    const int perCode = reply->keysyms_per_keycode;
    // Row i holds the symbols of keycode min_keycode + i: with a minimum of 8, row 20 is keycode
    // 28. One keycode often carries both "t" and "T", hence the check for duplicates.
    for (int i = 0; i < count; ++i)
        for (int j = 0; j < perCode; ++j)
            for (quint32 s : symbols)
                if (syms[i * perCode + j] == s && !codes.contains(quint8(setup->min_keycode + i)))
                    codes << quint8(setup->min_keycode + i);
    // The reply belongs to the caller, and syms points into it, so it is freed only after the
    // loops.
    std::free(reply);
    return codes;
}

// The modifier bit that NumLock sets; Mod2 on nearly every layout.
quint16 NumLockMask(xcb_connection_t* c) {
    const QList<quint8> numLock = KeyCodesOf(c, {KeySymNumLock});
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr);
    if (!reply) return XCB_MOD_MASK_2;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    quint16 mask = 0;
    // The table has eight rows, one per modifier bit; a match in row 4 gives 1 << 4 = 16, which is
    // Mod2. Zero entries are empty slots and are passed over.
    for (int mod = 0; mod < 8 && !mask; ++mod)
        for (int k = 0; k < reply->keycodes_per_modifier; ++k)
            if (codes[mod * reply->keycodes_per_modifier + k] &&
                numLock.contains(codes[mod * reply->keycodes_per_modifier + k]))
                mask = quint16(1 << mod);
    std::free(reply);
    return mask ? mask : quint16(XCB_MOD_MASK_2);
}

} // namespace

THotKeyX11::THotKeyX11(xcb_connection_t* connection, quint32 rootWindow, QObject* parent)
    : QObject(parent), Connection(connection), Root(rootWindow) {}

THotKeyX11::~THotKeyX11() {
    // May send ungrab requests, so the connection must still be open if the key is registered.
    Unregister();
}

bool THotKeyX11::Register() {
    Unregister();
    if (!Connection) return false;
    const QList<quint8> codes = KeyCodesOf(Connection, {KeySymLowerT, KeySymUpperT});
    if (codes.isEmpty()) return false;
    KeyCode = codes.first();
    const quint16 numLock = NumLockMask(Connection);
    IgnoredMask = numLock | XCB_MOD_MASK_LOCK;
    // A grab matches the exact modifier state, so a single one would fail while CapsLock or
    // NumLock is on. With NumLock on Mod2 the four masks are 12, 14, 28 and 30.
    QList<quint16> variants = {Modifiers, quint16(Modifiers | XCB_MOD_MASK_LOCK),
                               quint16(Modifiers | numLock),
                               quint16(Modifiers | numLock | XCB_MOD_MASK_LOCK)};
    bool refused = false;
    for (quint16 mods : variants) {
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(Connection, 1, Root, mods, KeyCode,
                                                              XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        // Waits for the server's answer; a grab is refused when another client already holds the
        // same combination.
        if (xcb_generic_error_t* error = xcb_request_check(Connection, cookie)) {
            std::free(error);
            refused = true;
            break;
        }
        Grabbed << mods;
    }
    // All or nothing: the grabs already made are released, or the key would work only in some lock
    // states.
    if (refused) {
        Unregister();
        return false;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void THotKeyX11::Unregister() {
    // The application object may be gone by the time the destructor runs, hence the test.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    if (!Connection || Grabbed.isEmpty()) return;
    for (quint16 mods : Grabbed)
        xcb_ungrab_key(Connection, KeyCode, Root, mods);
    // Ungrab requests wait in the output buffer until they are flushed.
    xcb_flush(Connection);
    Grabbed.clear();
}

bool THotKeyX11::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (Grabbed.isEmpty() || eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks events made by SendEvent, so it is masked off.
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
    // Lock bits are removed and 0xff cuts off the mouse button bits. With NumLock on Mod2, state
    // 28 becomes 12 and matches; Shift held as well gives 13 and does not.
    if (key->detail != KeyCode || key->root != Root || (key->state & ~IgnoredMask & 0xff) != Modifiers)
        return false;
    emit Pressed();
    return true;
}

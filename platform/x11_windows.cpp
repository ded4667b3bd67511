/*
 * Finds, restores and activates windows by talking to the X server and, through messages to the
 * root window, to the window manager. The helpers above the public functions wrap single requests,
 * wait for the reply and turn a failure into an empty value, so a window that vanishes midway
 * leads to 0 or false. Each public function first checks the connection and looks its atoms up
 * anew; nothing is cached between calls. Where no window manager answers to the needed property,
 * the code works on the windows directly.
 */
#include "platform/x11_windows.h"

#include <QElapsedTimer>
#include <QThread>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// xcb allocates replies with malloc and leaves them to the caller, hence free as the deleter; a
// null reply is fine to hold.
template <class T> using TReply = std::unique_ptr<T, decltype(&std::free)>;

template <class T> TReply<T> Own(T* reply) {
    return TReply<T>(reply, &std::free);
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    // The 0 means the atom is created when nobody has used the name yet, so NONE comes back only
    // when the request itself fails.
    auto reply = Own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Null when the window does not exist; a reply of type NONE when the
// property is missing.
TReply<xcb_get_property_reply_t> Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property,
                                          xcb_atom_t type, uint32_t longs) {
    return Own(xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, type, 0, longs), nullptr));
}

std::vector<uint32_t> Cardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type) {
    auto reply = Property(c, w, property, type, 4096);
    // A missing property has format 0 and one of another type comes back without data, so both end
    // as an empty list.
    if (!reply || reply->format != 32) return {};
    const auto* data = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes are three values.
    return std::vector<uint32_t>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

bool Holds(const std::vector<uint32_t>& list, uint32_t value) {
    for (uint32_t v : list)
        if (v == value) return true;
    return false;
}

QString Title(xcb_connection_t* c, xcb_window_t w, xcb_atom_t netWmName, xcb_atom_t utf8) {
    // The limit counts 32-bit units: 256 of them are 1024 bytes, enough for 255 characters of up
    // to four UTF-8 bytes each.
    auto reply = Property(c, w, netWmName, utf8, 256);
    bool isUtf8 = true;
    if (!reply || reply->type == XCB_ATOM_NONE || xcb_get_property_value_length(reply.get()) == 0) {
        // Older programs set only WM_NAME, whose type may vary; the reply's own type then decides
        // how the bytes are decoded.
        reply = Property(c, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 256);
        if (!reply || reply->type == XCB_ATOM_NONE) return QString();
        isUtf8 = reply->type == utf8;
    }
    const char* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
    const int size = xcb_get_property_value_length(reply.get());
    const QString title = isUtf8 ? QString::fromUtf8(data, size) : QString::fromLatin1(data, size);
    return title.left(255);
}

std::vector<xcb_window_t> Roots(xcb_connection_t* c) {
    std::vector<xcb_window_t> roots;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem; xcb_screen_next(&it))
        roots.push_back(it.data->root);
    return roots;
}

xcb_window_t RootOf(xcb_connection_t* c, xcb_window_t w) {
    // The geometry reply names the root, and its absence tells the callers that the window does
    // not exist.
    auto reply = Own(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

std::vector<xcb_window_t> TopLevelWindows(xcb_connection_t* c, xcb_window_t root) {
    const xcb_atom_t clientList = Atom(c, "_NET_CLIENT_LIST");
    // A read of length 0 fetches just the type. A manager with no windows thus still counts as a
    // manager, and its empty list is not replaced by the root's children.
    auto managed = Property(c, root, clientList, XCB_ATOM_WINDOW, 0);
    if (managed && managed->type != XCB_ATOM_NONE) return Cardinals(c, root, clientList, XCB_ATOM_WINDOW);
    // No window manager: the root's children are the top-level windows.
    std::vector<xcb_window_t> list;
    auto tree = Own(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree) return {};
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    const int count = xcb_query_tree_children_length(tree.get());
    // The server lists children from the bottom of the stack to the top, so the list is walked
    // backwards.
    for (int i = count - 1; i >= 0; --i)
        list.push_back(children[i]); // topmost first
    return list;
}

bool Taken(xcb_connection_t* c, xcb_void_cookie_t cookie) {
    // Waits for the server's answer, which works only for the _checked kind of request. No error
    // means the server accepted it, not that a window manager acted on it.
    xcb_generic_error_t* error = xcb_request_check(c, cookie);
    std::free(error);
    return error == nullptr;
}

// A message to the window manager about Window, as EWMH spells them.
bool SendToManager(xcb_connection_t* c, xcb_window_t root, xcb_window_t w, xcb_atom_t type,
                   std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = type;
    int i = 0;
    // The message has room for five values, so data must not be longer; values not given stay 0.
    for (uint32_t d : data)
        event.data.data32[i++] = d;
    // Window managers select these events on the root window, so this mask is what makes the
    // message reach them.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    return Taken(c, xcb_send_event_checked(c, 0, root, mask, reinterpret_cast<const char*>(&event)));
}

// EWMH's source indication: 2 stands for pagers and other tools that act directly for the user.
const uint32_t SourcePager = 2;
// The value of the first WM_STATE item for a minimised window in ICCCM.
const uint32_t IconicState = 3;

xcb_window_t ActiveWindow(xcb_connection_t* c, xcb_window_t root, xcb_atom_t netActive) {
    const std::vector<uint32_t> active = Cardinals(c, root, netActive, XCB_ATOM_WINDOW);
    return active.empty() ? xcb_window_t(XCB_WINDOW_NONE) : active[0];
}

} // namespace

TWindowId FindWindowByTitle(xcb_connection_t* connection, const QString& title, bool exact) {
    if (!connection || title.isEmpty() || xcb_connection_has_error(connection)) return 0;
    const xcb_atom_t netWmName = Atom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    for (xcb_window_t root : Roots(connection)) {
        for (xcb_window_t w : TopLevelWindows(connection, root)) {
            const QString caption = Title(connection, w, netWmName, utf8);
            if (exact ? caption.compare(title, Qt::CaseInsensitive) == 0
                      : caption.contains(title, Qt::CaseSensitive))
                return w;
        }
    }
    return 0;
}

bool RestoreWindow(xcb_connection_t* connection, TWindowId window, bool usePlacement) {
    if (!connection || !window || xcb_connection_has_error(connection)) return false;
    const xcb_window_t root = RootOf(connection, window);
    if (root == XCB_WINDOW_NONE) return false;
    const xcb_atom_t netState = Atom(connection, "_NET_WM_STATE");
    const std::vector<uint32_t> states = Cardinals(connection, window, netState, XCB_ATOM_ATOM);
    const xcb_atom_t wmState = Atom(connection, "WM_STATE");
    const std::vector<uint32_t> icccm = Cardinals(connection, window, wmState, wmState);
    // Either hint is enough, as a manager may set just one of them.
    const bool minimised = (!icccm.empty() && icccm[0] == IconicState) ||
                           Holds(states, Atom(connection, "_NET_WM_STATE_HIDDEN"));
    const xcb_atom_t vert = Atom(connection, "_NET_WM_STATE_MAXIMIZED_VERT");
    const xcb_atom_t horz = Atom(connection, "_NET_WM_STATE_MAXIMIZED_HORZ");
    const bool maximised = Holds(states, vert) || Holds(states, horz);
    // Only this case asks for a smaller window. A minimised one is mapped below even without
    // placement, and a normal one is mapped too, which changes nothing for a window already
    // mapped.
    if (!usePlacement && !minimised && maximised) {
        // In a _NET_WM_STATE message 0 removes the states that follow; both directions go in one
        // message.
        const uint32_t remove = 0;
        return SendToManager(connection, root, window, netState, {remove, vert, horz, SourcePager});
    }
    // Mapping takes a window from Iconic to Normal state (ICCCM 4.1.4); the
    // manager keeps what it knew of it, a maximised size included.
    return Taken(connection, xcb_map_window_checked(connection, window));
}

bool ForceForegroundWindow(xcb_connection_t* connection, TWindowId window) {
    if (!connection || !window || xcb_connection_has_error(connection)) return false;
    const xcb_window_t root = RootOf(connection, window);
    if (root == XCB_WINDOW_NONE) return false;
    const xcb_atom_t netActive = Atom(connection, "_NET_ACTIVE_WINDOW");
    const xcb_window_t active = ActiveWindow(connection, root, netActive);
    if (active == window) return true;
    // The root's _NET_SUPPORTED property lists the hints the manager obeys; without a manager the
    // list is empty and this branch is taken.
    if (!Holds(Cardinals(connection, root, Atom(connection, "_NET_SUPPORTED"), XCB_ATOM_ATOM), netActive)) {
        // No window manager that takes the request: raise and focus directly.
        const uint32_t above = XCB_STACK_MODE_ABOVE;
        const bool raised =
            Taken(connection,
                  xcb_configure_window_checked(connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above));
        return raised &&
               Taken(connection, xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window,
                                                             XCB_CURRENT_TIME));
    }
    // EWMH wants the source, a timestamp and the currently active window, in this order.
    if (!SendToManager(connection, root, window, netActive, {SourcePager, XCB_CURRENT_TIME, active}))
        return false;
    QElapsedTimer clock;
    clock.start();
    // An accepted message says nothing about the outcome, so the root's property is polled every
    // 10 ms. The calling thread is blocked meanwhile, for about a second at worst.
    while (clock.elapsed() < 1000) {
        if (ActiveWindow(connection, root, netActive) == window) return true;
        QThread::msleep(10);
    }
    return false;
}

// MPRIS over GIO's GDBus. Everything runs on the default main context, which GTK's loop (the UI
// thread) runs: the bus name is claimed without blocking, and calls arrive as events there.

#include <gio/gio.h>
#include <unistd.h>

#include "common/command_ids.h"
#include "hotkeys/mpris.h"

namespace lirevo::mpris {

namespace {

constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

// Parsed once by the MprisService constructor. busAcquired registers interfaces[0] as the root and
// interfaces[1] as the player by their position here, and refresh checks objectIds[1], so the two
// interfaces must stay in this order.
constexpr const char* kIntrospection = R"(<node>
  <interface name="org.mpris.MediaPlayer2">
    <method name="Raise"/>
    <method name="Quit"/>
    <property name="CanQuit" type="b" access="read"/>
    <property name="CanRaise" type="b" access="read"/>
    <property name="HasTrackList" type="b" access="read"/>
    <property name="Identity" type="s" access="read"/>
    <property name="DesktopEntry" type="s" access="read"/>
    <property name="SupportedUriSchemes" type="as" access="read"/>
    <property name="SupportedMimeTypes" type="as" access="read"/>
  </interface>
  <interface name="org.mpris.MediaPlayer2.Player">
    <method name="Next"/>
    <method name="Previous"/>
    <method name="Pause"/>
    <method name="PlayPause"/>
    <method name="Stop"/>
    <method name="Play"/>
    <method name="Seek"><arg direction="in" name="Offset" type="x"/></method>
    <method name="SetPosition">
      <arg direction="in" name="TrackId" type="o"/>
      <arg direction="in" name="Position" type="x"/>
    </method>
    <method name="OpenUri"><arg direction="in" name="Uri" type="s"/></method>
    <signal name="Seeked"><arg name="Position" type="x"/></signal>
    <property name="PlaybackStatus" type="s" access="read"/>
    <property name="Rate" type="d" access="read"/>
    <property name="Metadata" type="a{sv}" access="read"/>
    <property name="Volume" type="d" access="readwrite"/>
    <property name="Position" type="x" access="read"/>
    <property name="MinimumRate" type="d" access="read"/>
    <property name="MaximumRate" type="d" access="read"/>
    <property name="CanGoNext" type="b" access="read"/>
    <property name="CanGoPrevious" type="b" access="read"/>
    <property name="CanPlay" type="b" access="read"/>
    <property name="CanPause" type="b" access="read"/>
    <property name="CanSeek" type="b" access="read"/>
    <property name="CanControl" type="b" access="read"/>
  </interface>
</node>)";

struct PlainCommand {
    const char* method;
    int command;
};
// The player methods that take no arguments. Each one is answered at once and handed to the host
// as its command id, and methodCall looks here before the methods that take arguments.
constexpr PlainCommand kPlainCommands[] = {
    {"Next", cmd::Next},           {"Previous", cmd::Previous}, {"Pause", cmd::Pause},
    {"PlayPause", cmd::PlayPause}, {"Stop", cmd::Stop},         {"Play", cmd::Play},
};

// Builds the Metadata dictionary. mpris:trackid is always present; title, artist, url and length
// are added only when set, so an empty title or a length of 0 is left out rather than sent. The
// result is a floating reference, taken over by the reply or builder it goes into. The trackId
// must already be a valid object path, which currentState ensures.
GVariant* metadataVariant(const Track& track) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&builder, "{sv}", "mpris:trackid",
                          g_variant_new_object_path(track.trackId.c_str()));
    if (!track.title.empty())
        g_variant_builder_add(&builder, "{sv}", "xesam:title", g_variant_new_string(track.title.c_str()));
    if (!track.artist.empty()) {
        // xesam:artist is a list of strings, so the single artist becomes a list of one, with the
        // length 1 passed explicitly.
        const char* artists[] = {track.artist.c_str(), nullptr};
        g_variant_builder_add(&builder, "{sv}", "xesam:artist", g_variant_new_strv(artists, 1));
    }
    if (!track.url.empty())
        g_variant_builder_add(&builder, "{sv}", "xesam:url", g_variant_new_string(track.url.c_str()));
    if (track.lengthUs > 0)
        g_variant_builder_add(&builder, "{sv}", "mpris:length", g_variant_new_int64(track.lengthUs));
    return g_variant_builder_end(&builder);
}

// Texts D-Bus carries must be valid UTF-8; tags are sanitised before they get here, this is the last
// guard (an invalid string would abort inside GLib).
std::string validUtf8(const std::string& text) {
    // Valid text is returned unchanged. Only invalid text goes through g_utf8_make_valid, which
    // replaces the bad bytes with the Unicode replacement character.
    if (g_utf8_validate(text.c_str(), static_cast<gssize>(text.size()), nullptr)) return text;
    gchar* fixed = g_utf8_make_valid(text.c_str(), static_cast<gssize>(text.size()));
    std::string result(fixed);
    g_free(fixed);
    return result;
}

}  // namespace

// State behind MprisService. GDBus calls the static callbacks below with this Impl as user data,
// so it must outlive the name ownership and the object registrations, which the destructor ends
// first.
struct MprisService::Impl {
    MprisHost& host;
    GDBusNodeInfo* node = nullptr;
    GDBusConnection* connection = nullptr;
    guint ownerId = 0;
    // Registration ids of the root and player interfaces, in that order; 0 means not registered.
    guint objectIds[2] = {0, 0};
    // Set once the plain bus name is lost, so nameLost retries with an instance name only once.
    bool triedInstanceName = false;
    // refresh compares the host's state with this and sends only what differs; it is empty until
    // the first PropertiesChanged goes out.
    std::optional<State> sent;  // what the bus was last told

    explicit Impl(MprisHost& h) : host(h) {}

    // The host's state made fit for D-Bus: texts are repaired to UTF-8, and a trackId that is not
    // a valid object path is replaced by kNoTrack, because g_variant_new_object_path in
    // metadataVariant does not accept one.
    State currentState() {
        State state = host.state();
        state.track.title = validUtf8(state.track.title);
        state.track.artist = validUtf8(state.track.artist);
        state.track.url = validUtf8(state.track.url);
        if (!g_variant_is_object_path(state.track.trackId.c_str()))
            state.track.trackId = std::string(kNoTrack);
        return state;
    }

    // DO_NOT_QUEUE makes a name held by another connection end in nameLost at once instead of
    // waiting in the queue. The id is kept for g_bus_unown_name.
    void own(const std::string& name) {
        ownerId = g_bus_own_name(G_BUS_TYPE_SESSION, name.c_str(), G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE,
                                 &Impl::busAcquired, &Impl::nameAcquired, &Impl::nameLost, this, nullptr);
    }

    // Callable when nothing is registered: zero ids and a null connection are skipped, and every
    // id is reset to 0 either way.
    void unregister() {
        for (guint& id : objectIds) {
            if (id != 0 && connection) g_dbus_connection_unregister_object(connection, id);
            id = 0;
        }
        if (connection) g_object_unref(connection);
        connection = nullptr;
    }

    static void busAcquired(GDBusConnection* connection, const gchar*, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // The entries are method call, property get and property set; the remaining padding is
        // zero-filled.
        static const GDBusInterfaceVTable vtable = {
            &Impl::methodCall, &Impl::getProperty, &Impl::setProperty, {}};
        // Clearing first means a repeated busAcquired does not keep the previous registrations or
        // connection reference.
        self->unregister();
        self->connection = G_DBUS_CONNECTION(g_object_ref(connection));
        for (int i = 0; i < 2; ++i) {
            GError* error = nullptr;
            self->objectIds[i] = g_dbus_connection_register_object(
                connection, kObjectPath, self->node->interfaces[i], &vtable, self, nullptr, &error);
            // A failed interface leaves its id at 0. If the player interface fails, refresh also
            // sends nothing.
            if (error) {
                self->host.log(std::string("MPRIS: cannot register: ") + error->message);
                g_error_free(error);
            }
        }
    }

    static void nameAcquired(GDBusConnection*, const gchar* name, gpointer data) {
        static_cast<Impl*>(data)->host.log(std::string("MPRIS: on the session bus as ") + name);
    }

    // A null connection means no session bus connection could be made. Otherwise the name is held
    // by someone else or was taken away.
    static void nameLost(GDBusConnection* connection, const gchar* name, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (!connection) {
            self->host.log("MPRIS: no session bus; media keys from the desktop will not reach the player");
            return;
        }
        // The failed ownership is ended and its objects removed before the other name is tried;
        // own then overwrites ownerId.
        g_bus_unown_name(self->ownerId);
        self->ownerId = 0;
        self->unregister();
        if (self->triedInstanceName) {
            self->host.log(std::string("MPRIS: the name ") + name + " is taken");
            return;
        }
        // Another player of ours holds the plain name: MPRIS gives each further one a name of its own.
        self->triedInstanceName = true;
        // For example, process id 4242 gives kBusName followed by ".instance4242".
        self->own(std::string(kBusName) + ".instance" + std::to_string(::getpid()));
    }

    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                           const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                           gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const std::string_view name(method);
        // Every call on the root interface gets an empty reply before the host acts; only Raise
        // and Quit do anything.
        if (std::string_view(interfaceName) == kRootInterface) {
            g_dbus_method_invocation_return_value(invocation, nullptr);
            if (name == "Raise") self->host.raise();
            if (name == "Quit") self->host.quit();
            return;
        }
        for (const PlainCommand& plain : kPlainCommands) {
            if (name != plain.method) continue;
            g_dbus_method_invocation_return_value(invocation, nullptr);
            self->host.command(plain.command);
            return;
        }
        // Offset is a relative change in microseconds. Without a current track nothing happens.
        // When seekTarget gives no target, the player moves to the next track instead. Otherwise
        // the target, say 90,000,000 µs, becomes 90.0 seconds for seekTo, and Seeked reports the
        // new position.
        if (name == "Seek") {
            gint64 offset = 0;
            g_variant_get(parameters, "(x)", &offset);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            const State state = self->host.state();
            if (state.track.trackId == kNoTrack) return;
            const auto target = seekTarget(self->host.positionUs(), offset, state.track.lengthUs);
            if (!target) {
                self->host.command(cmd::Next);
                return;
            }
            self->host.seekTo(static_cast<double>(*target) / 1e6);
            self->emitSeeked();
        } else if (name == "SetPosition") {
            const gchar* trackId = nullptr;
            gint64 position = 0;
            // The & forms borrow the path from parameters for the duration of the call. The reply
            // goes out before the checks, so an ignored position still succeeds for the caller.
            g_variant_get(parameters, "(&ox)", &trackId, &position);
            g_dbus_method_invocation_return_value(invocation, nullptr);
            // A position for another track than the current one, or outside it, is ignored.
            const State state = self->host.state();
            if (state.track.trackId != trackId || position < 0) return;
            // A length of 0 or less counts as unknown and sets no upper bound: with lengthUs 0,
            // any position from 0 up is sought to.
            if (state.track.lengthUs > 0 && position > state.track.lengthUs) return;
            self->host.seekTo(static_cast<double>(position) / 1e6);
            self->emitSeeked();
        } else if (name == "OpenUri") {
            const gchar* uri = nullptr;
            g_variant_get(parameters, "(&s)", &uri);
            // Unlike the other methods, a URI that itemForUri turns down gets an InvalidArgs error
            // instead of an empty reply.
            const auto item = itemForUri(uri);
            if (!item) {
                g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                                      "Only file, http and https URIs are opened");
                return;
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
            self->host.open(*item);
        } else {
            g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                                  "No such method");
        }
    }

    // Root properties are constants, while player properties are read from the host on each call.
    // Every rate is 1.0, and any player property whose name starts with Can answers true. A name
    // that matches nothing falls through to an UnknownProperty error with a null result.
    static GVariant* getProperty(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName,
                                 const gchar* property, GError** error, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const std::string_view name(property);
        if (std::string_view(interfaceName) == kRootInterface) {
            if (name == "CanQuit" || name == "CanRaise") return g_variant_new_boolean(TRUE);
            if (name == "HasTrackList") return g_variant_new_boolean(FALSE);
            if (name == "Identity") return g_variant_new_string("Lirevo");
            if (name == "DesktopEntry") return g_variant_new_string("lirevo");
            if (name == "SupportedUriSchemes") {
                const char* schemes[] = {"file", "http", "https", nullptr};
                return g_variant_new_strv(schemes, -1);
            }
            if (name == "SupportedMimeTypes") return g_variant_new_strv(nullptr, 0);
        } else {
            if (name == "PlaybackStatus")
                return g_variant_new_string(std::string(statusName(self->host.status())).c_str());
            // Metadata goes through currentState so its texts and trackId are fit for a GVariant;
            // the other values come straight from the host.
            if (name == "Metadata") return metadataVariant(self->currentState().track);
            if (name == "Volume") return g_variant_new_double(self->host.volume());
            if (name == "Position") return g_variant_new_int64(self->host.positionUs());
            if (name == "Rate" || name == "MinimumRate" || name == "MaximumRate")
                return g_variant_new_double(1.0);
            if (name.starts_with("Can")) return g_variant_new_boolean(TRUE);
        }
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property");
        return nullptr;
    }

    // Only Volume holding a double is written; any other property, or a Volume of another type, is
    // refused as read-only. A volume of 0 or less, or NaN, is set as 0.0: -0.5 becomes 0.0, while
    // 0.7 stays 0.7.
    static gboolean setProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* property, GVariant* value, GError** error, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        if (std::string_view(property) == "Volume" && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) {
            const double volume = g_variant_get_double(value);
            self->host.setVolume(volume > 0 ? volume : 0.0);  // MPRIS: a negative volume means 0
            return TRUE;
        }
        g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_PROPERTY_READ_ONLY, "Read-only property");
        return FALSE;
    }

    // Broadcast with a null destination, carrying the position read from the host after the seek.
    // Nothing is sent before busAcquired has provided a connection.
    void emitSeeked() {
        if (!connection) return;
        g_dbus_connection_emit_signal(connection, nullptr, kObjectPath, kPlayerInterface, "Seeked",
                                      g_variant_new("(x)", static_cast<gint64>(host.positionUs())), nullptr);
    }

    // Sends PropertiesChanged for PlaybackStatus, Metadata and Volume, each only when it differs
    // from what was last sent, and all three the first time. Nothing goes out before the player
    // interface is registered, or when the whole state equals the last one sent. g_variant_new
    // consumes the builder, and the null for "as" gives an empty list of invalidated properties.
    void refresh() {
        if (!connection || objectIds[1] == 0) return;
        const State now = currentState();
        if (sent && *sent == now) return;
        GVariantBuilder changed;
        g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
        if (!sent || sent->status != now.status)
            g_variant_builder_add(&changed, "{sv}", "PlaybackStatus",
                                  g_variant_new_string(std::string(statusName(now.status)).c_str()));
        if (!sent || sent->track != now.track)
            g_variant_builder_add(&changed, "{sv}", "Metadata", metadataVariant(now.track));
        if (!sent || sent->volume != now.volume)
            g_variant_builder_add(&changed, "{sv}", "Volume", g_variant_new_double(now.volume));
        sent = now;
        g_dbus_connection_emit_signal(
            connection, nullptr, kObjectPath, "org.freedesktop.DBus.Properties", "PropertiesChanged",
            g_variant_new("(sa{sv}as)", kPlayerInterface, &changed, nullptr), nullptr);
    }
};

// A description that fails to parse is logged and leaves the service inert: no name is owned, so
// no callbacks run, and refresh and seeked return early for lack of a connection.
MprisService::MprisService(MprisHost& host) : m_impl(std::make_unique<Impl>(host)) {
    GError* error = nullptr;
    m_impl->node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
    if (!m_impl->node) {
        host.log(std::string("MPRIS: ") + (error ? error->message : "bad interface description"));
        if (error) g_error_free(error);
        return;
    }
    m_impl->own(std::string(kBusName));
}

// Unowning first stops further GDBus callbacks into the Impl. The node info is released last,
// after the objects registered from its interfaces.
MprisService::~MprisService() {
    if (m_impl->ownerId != 0) g_bus_unown_name(m_impl->ownerId);
    m_impl->unregister();
    if (m_impl->node) g_dbus_node_info_unref(m_impl->node);
}

void MprisService::refresh() {
    m_impl->refresh();
}

void MprisService::seeked() {
    m_impl->emitSeeked();
}

}  // namespace lirevo::mpris

/* A stand-in for libmpv: the entry points by name only, for the loader's tests. */
#define ENTRY(name) \
    void name(void);  \
    void name(void) {}
ENTRY(mpv_create)
ENTRY(mpv_initialize)
ENTRY(mpv_destroy)
ENTRY(mpv_terminate_destroy)
ENTRY(mpv_set_option)
ENTRY(mpv_set_option_string)
ENTRY(mpv_command)
#ifndef FAKE_MPV_WITHOUT_COMMAND_ASYNC
ENTRY(mpv_command_async)
#endif
ENTRY(mpv_command_string)
ENTRY(mpv_set_property)
ENTRY(mpv_set_property_string)
ENTRY(mpv_get_property)
ENTRY(mpv_get_property_string)
ENTRY(mpv_observe_property)
ENTRY(mpv_wait_event)
ENTRY(mpv_free)
ENTRY(mpv_free_node_contents)
ENTRY(mpv_error_string)
ENTRY(mpv_wakeup)

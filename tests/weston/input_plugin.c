/*
 * A weston module for the window tests: a seat with a pointer and a keyboard
 * that a test drives through a named pipe, for compositors without input
 * devices of their own (the headless back end). The events go through the
 * compositor's seat as a mouse's and a keyboard's would, to the client's
 * wl_pointer and wl_keyboard.
 *
 * Load it with --modules=PATH and name the pipe in VCS_WESTON_INPUT. One
 * command per line:
 *   move X Y     the pointer to X,Y of the compositor's space
 *   click        the left button pressed and released
 *   key CODE     a key (Linux input code) pressed and released
 */
#include <libweston/libweston.h>
#include <libweston/version.h>
#include <linux/input-event-codes.h>
#include <wayland-server-core.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* libweston's input interface for back ends: exported, but declared in no
 * header that libweston installs. As libweston 10 and 14 have it (the
 * versions this module is built against): 14 takes a position as a point
 * of the compositor's global space. */
void weston_seat_init(struct weston_seat *seat, struct weston_compositor *ec, const char *seat_name);
int weston_seat_init_pointer(struct weston_seat *seat);
int weston_seat_init_keyboard(struct weston_seat *seat, struct xkb_keymap *keymap);
void weston_seat_release(struct weston_seat *seat);
#if WESTON_VERSION_AT_LEAST(14, 0, 0)
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time, struct weston_coord_global pos);
#else
void notify_motion_absolute(struct weston_seat *seat, const struct timespec *time, double x, double y);
#endif
void notify_button(struct weston_seat *seat, const struct timespec *time, int32_t button,
		   enum wl_pointer_button_state state);
void notify_pointer_frame(struct weston_seat *seat);
void notify_key(struct weston_seat *seat, const struct timespec *time, uint32_t key,
		enum wl_keyboard_key_state state, enum weston_key_state_update update_state);

struct test_input {
	struct weston_compositor *compositor;
	struct weston_seat seat;
	int fd;
	char pending[256];
	size_t used;
};

static void run_command(struct test_input *input, const char *line)
{
	struct timespec now;
	double x, y;
	unsigned code;

	weston_compositor_get_time(&now);
	if (sscanf(line, "move %lf %lf", &x, &y) == 2) {
#if WESTON_VERSION_AT_LEAST(14, 0, 0)
		struct weston_coord_global pos = {.c = {.x = x, .y = y}};

		notify_motion_absolute(&input->seat, &now, pos);
#else
		notify_motion_absolute(&input->seat, &now, x, y);
#endif
		notify_pointer_frame(&input->seat);
	} else if (strcmp(line, "click") == 0) {
		notify_button(&input->seat, &now, BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
		notify_pointer_frame(&input->seat);
		notify_button(&input->seat, &now, BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
		notify_pointer_frame(&input->seat);
	} else if (sscanf(line, "key %u", &code) == 1) {
		notify_key(&input->seat, &now, code, WL_KEYBOARD_KEY_STATE_PRESSED, STATE_UPDATE_AUTOMATIC);
		notify_key(&input->seat, &now, code, WL_KEYBOARD_KEY_STATE_RELEASED, STATE_UPDATE_AUTOMATIC);
	} else {
		weston_log("vcs test input: unknown command \"%s\"\n", line);
	}
}

static int pipe_readable(int fd, uint32_t mask, void *data)
{
	struct test_input *input = data;
	ssize_t n;
	char *end;

	(void)mask;
	n = read(fd, input->pending + input->used, sizeof input->pending - 1 - input->used);
	if (n <= 0)
		return 0;
	input->used += (size_t)n;
	input->pending[input->used] = '\0';
	while ((end = strchr(input->pending, '\n')) != NULL) {
		*end = '\0';
		run_command(input, input->pending);
		input->used -= (size_t)(end + 1 - input->pending);
		memmove(input->pending, end + 1, input->used + 1);
	}
	if (input->used == sizeof input->pending - 1)
		input->used = 0; /* a line too long for any command */
	return 0;
}

WL_EXPORT int wet_module_init(struct weston_compositor *compositor, int *argc, char *argv[])
{
	const char *path = getenv("VCS_WESTON_INPUT");
	struct test_input *input;

	(void)argc;
	(void)argv;
	if (!path) {
		weston_log("vcs test input: VCS_WESTON_INPUT names no pipe\n");
		return -1;
	}
	input = calloc(1, sizeof *input);
	if (!input)
		return -1;
	/* Opened for writing too, so that no writer closing it ends the reads. */
	input->fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
	if (input->fd < 0) {
		weston_log("vcs test input: cannot open %s\n", path);
		free(input);
		return -1;
	}
	input->compositor = compositor;
	weston_seat_init(&input->seat, compositor, "default");
	if (weston_seat_init_pointer(&input->seat) < 0 || weston_seat_init_keyboard(&input->seat, NULL) < 0) {
		weston_log("vcs test input: no pointer or keyboard for the seat\n");
		weston_seat_release(&input->seat);
		close(input->fd);
		free(input);
		return -1;
	}
	wl_event_loop_add_fd(wl_display_get_event_loop(compositor->wl_display), input->fd, WL_EVENT_READABLE,
			     pipe_readable, input);
	return 0;
}

"""pelta's terminal as the operator sees it: an 80x25 libvterm screen (through ctypes) fed
everything pelta writes."""
import ctypes

from harness import Pelta


class Screen:
    """An 80x25 libvterm screen fed what pelta writes."""

    class _Pos(ctypes.Structure):
        _fields_ = [("row", ctypes.c_int), ("col", ctypes.c_int)]

    def __init__(self):
        v = self.v = ctypes.CDLL("libvterm.so.0")
        v.vterm_new.restype = v.vterm_obtain_screen.restype = ctypes.c_void_p
        for name, types in {
            "vterm_new": [ctypes.c_int, ctypes.c_int],
            "vterm_set_utf8": [ctypes.c_void_p, ctypes.c_int],
            "vterm_obtain_screen": [ctypes.c_void_p],
            "vterm_screen_enable_altscreen": [ctypes.c_void_p, ctypes.c_int],
            "vterm_screen_reset": [ctypes.c_void_p, ctypes.c_int],
            "vterm_input_write": [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t],
            "vterm_screen_flush_damage": [ctypes.c_void_p],
            "vterm_screen_get_cell": [ctypes.c_void_p, self._Pos, ctypes.c_void_p],
        }.items():
            getattr(v, name).argtypes = types
        self.vt = v.vterm_new(25, 80)
        v.vterm_set_utf8(self.vt, 1)
        self.screen = v.vterm_obtain_screen(self.vt)
        v.vterm_screen_enable_altscreen(self.screen, 1)
        v.vterm_screen_reset(self.screen, 1)
        self.cell = (ctypes.c_uint32 * 64)()

    def feed(self, data):
        self.v.vterm_input_write(self.vt, data, len(data))
        self.v.vterm_screen_flush_damage(self.screen)

    def text(self, row, col, n):
        out = ""
        for c in range(col - 1, col - 1 + n):
            self.v.vterm_screen_get_cell(self.screen, self._Pos(row - 1, c), self.cell)
            out += chr(self.cell[0]) if self.cell[0] else " "
        return out


class Watched(Pelta):
    """pelta whose terminal output goes into a Screen."""

    def __init__(self, *a):
        super().__init__(*a)
        self.seen = Screen()

    def took(self, chunk):
        self.seen.feed(chunk)

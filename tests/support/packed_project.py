"""Reads the records of a packed project (the .qgb the order archive carries)
from the record tables alone, so a test judges the writer by an independent
reader. One reader for every test: the record layout lives in one place."""
import struct


class Packed:
    def __init__(self, data):
        self.d = data
        self.p = 0

    def take(self, fmt):
        v = struct.unpack_from('<' + fmt, self.d, self.p)
        self.p += struct.calcsize('<' + fmt)
        return v

    def i32(self):
        return self.take('i')[0]

    def f32(self):
        return self.take('f')[0]

    def u8(self):
        return self.take('B')[0]

    def string(self):
        assert self.u8() == 0xFF and self.take('H')[0] == 0xFFFE
        n = self.u8()
        if n == 0xFF:
            n = self.take('H')[0]
            if n == 0xFFFF:
                n = self.i32()
        s = self.d[self.p:self.p + 2 * n].decode('utf-16-le')
        self.p += 2 * n
        return s

    # A list of points that each carry a kind byte; gives their count.
    def typed(self):
        n = self.i32()
        for _ in range(n):
            self.take('ffB')
        return n

    # A list of plain points; gives their count.
    def bare(self):
        n = self.i32()
        for _ in range(n):
            self.take('ff')
        return n

    # One object of a page: a text (kind 1) or a picture. A picture's copy
    # name ('-' when empty) goes to `names` when given.
    def obj(self, names=None):
        if self.i32() == 1:
            self.string(); self.string(); self.i32(); self.i32(); self.i32(); self.take('iiii')
            self.i32(); self.u8(); self.u8(); self.i32(); self.i32(); self.typed()
        else:
            name = self.string()
            if names is not None:
                names.append(name or '-')
            self.u8(); self.u8(); self.u8(); self.i32(); self.i32(); self.u8()
            self.i32(); self.i32(); self.i32(); self.i32(); self.u8()
            self.take('iiii'); self.take('iiii'); self.i32(); self.i32(); self.bare()

    # The project's head, up to its page count, which it gives.
    def head(self):
        self.string(); self.i32(); self.i32(); self.i32(); self.i32()
        self.string(); self.i32(); self.string(); self.i32()
        return self.i32()

    # The part only a book carries between the head and its pages.
    def book_head(self):
        self.u8(); self.i32(); self.string(); self.i32(); self.i32()

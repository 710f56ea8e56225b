#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/ from inputs crafted here.

Each seed is a small well-formed (or deliberately near-miss) example of what the parser meets in the
wild, so the fuzzer starts past the magic numbers and length fields. Run it again after editing; it
replaces the folders it owns. No third-party sample is used.
"""

import shutil
import struct
from pathlib import Path

HERE = Path(__file__).resolve().parent


# ---- ID3 -------------------------------------------------------------------------------------------

def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame(version, fid, body, flags=b"\x00\x00"):
    if version == 2:
        return fid.encode() + struct.pack(">I", len(body))[1:] + body
    size = syncsafe(len(body)) if version == 4 else struct.pack(">I", len(body))
    return fid.encode() + size + flags + body


def id3v2(version, frames, flags=0, padding=16, extended=b""):
    body = extended + b"".join(frames) + b"\x00" * padding
    return b"ID3" + bytes([version, 0, flags]) + syncsafe(len(body)) + body


def text(version, fid, value, encoding=3):
    if encoding == 0:
        data = value.encode("latin-1")
    elif encoding == 1:
        data = b"\xff\xfe" + value.encode("utf-16-le")
    elif encoding == 2:
        data = value.encode("utf-16-be")
    else:
        data = value.encode("utf-8")
    return frame(version, fid, bytes([encoding]) + data)


def comment(version, value, encoding=0):
    enc = "latin-1" if encoding == 0 else "utf-8"
    fid = "COM" if version == 2 else "COMM"
    return frame(version, fid, bytes([encoding]) + b"eng" + b"desc\x00" + value.encode(enc))


def chap(version, element, start_ms, end_ms, title):
    body = element.encode() + b"\x00" + struct.pack(">IIII", start_ms, end_ms, 0xFFFFFFFF, 0xFFFFFFFF)
    return frame(version, "CHAP", body + text(version, "TIT2", title))


def id3v1(title, artist, track=3, genre=17):
    def field(s, width):
        return s.encode("latin-1")[:width].ljust(width, b"\x00")
    return (b"TAG" + field(title, 30) + field(artist, 30) + field("Album", 30) + b"1999" +
            field("comment", 28) + b"\x00" + bytes([track, genre]))


def unsync(data):
    out = bytearray()
    for i, b in enumerate(data):
        out.append(b)
        if b == 0xFF:
            out.append(0)
    return bytes(out)


def tag_seeds():
    v3 = [text(3, "TIT2", "Title"), text(3, "TPE1", "Artist", 1), text(3, "TALB", "Album", 0),
          text(3, "TCON", "(17)Rock & Roll", 0), text(3, "TRCK", "3/12", 0), comment(3, "A comment")]
    chapters = [chap(3, "ch1", 60000, 120000, "Second"), chap(3, "ch0", 0, 60000, "First"),
                chap(3, "ch2", 120000, 180000, "")]
    v4_frames = [text(4, "TIT2", "Títol"), text(4, "TDRC", "2024"),
                 frame(4, "TPE1", syncsafe(7) + b"\x03Artist", flags=b"\x00\x01"),
                 chap(4, "c1", 5000, 9000, "Chapter title")]
    return {
        "v23_text_and_comment": id3v2(3, v3),
        "v23_chapters": id3v2(3, v3[:1] + chapters),
        "v24_utf8_data_length": id3v2(4, v4_frames),
        "v24_unsync": id3v2(4, [text(4, "TIT2", "\u00ff\u00ff", 0)], flags=0x80),
        "v23_unsync_whole": id3v2(3, [unsync(text(3, "TIT2", "\u00ff\u00fe x", 0))], flags=0x80),
        "v23_extended_header": id3v2(3, v3[:2], flags=0x40, extended=struct.pack(">IHI", 6, 0, 0)),
        "v22_frames": id3v2(2, [text(2, "TT2", "Old title", 0), text(2, "TCO", "(13)", 0), comment(2, "c")]),
        "v23_utf16_be": id3v2(3, [text(3, "TIT2", "Big endian", 2), text(3, "TCON", "(RX)(CR)", 0)]),
        "v23_then_v1": id3v2(3, v3[:1], padding=0) + id3v1("Old title", "Old artist"),
        "v1_only": id3v1("A song", "A band", track=0, genre=255),
    }


# ---- Vorbis comments and chapter lines -----------------------------------------------------------

def chapter_seeds():
    return {
        "vorbis_chapters": b"TITLE=Book\nARTIST=Reader\nCHAPTER001=00:00:00.000\nCHAPTER001NAME=Opening\n"
                           b"CHAPTER002=00:05:30.500\nCHAPTER002NAME=Second part\nCHAPTER010=1:02:03.5\n",
        "short_times": b"CHAPTER1=0\nCHAPTER1NAME=Start\nCHAPTER2=90.25\nCHAPTER3=2:30\nchapter4name=lower\n",
        "ffmpeg_lines": b">0.000000\t30.000000\tFirst\n>30.000000\t60.000000\tSecond\t2\n>60\t90\t\t3\n",
        "mixed": b">0\t10\tFrom the container\nCHAPTER001=00:00:10.000\nCHAPTER001NAME=From the comment\n",
        "out_of_order": b">300\t400\tLate\n>0\t100\tEarly\n>300\t400\tLate again\n",
        "big_numbers": b"CHAPTER999999999=00:00:01.000\nCHAPTER0=1\nCHAPTER18446744073709551616=2\n",
    }


# ---- Radio streams -------------------------------------------------------------------------------

def stream_title_seeds():
    return {
        "icy_block": b"StreamTitle='Artist - Song';StreamUrl='http://example.invalid/';\x00\x00\x00\x00",
        "padded_no_end": b"StreamTitle='Only a title'\x00\x00\x00\x00\x00\x00\x00",
        "double_quoted": b'StreamTitle="Band - Tune";',
        "text_marker": b"StreamTitle='Band - text=\"Song\" song_spot=\"M\" length=\"00:03:00\"';",
        "title_artist_keys": b"StreamTitle='title=\"Song\" artist=\"Band\"';",
        "headers": b"icy-name: Station One\nicy-br: 128,128\nicy-genre: Jazz\ncontent-type: audio/mpeg\r\n",
        "windows_1252": b"StreamTitle='Caf\xe9 \x93quoted\x94 \x85';",
        "controls_and_bidi": "StreamTitle='a\tb\u202ec\u2028d\x01e\u0085';".encode("utf-8"),
    }


# ---- Playlists -----------------------------------------------------------------------------------

def playlist_seeds():
    return {
        "extm3u": b"#EXTM3U\n#EXTINF:123,Artist - Title\n/music/a.mp3\nsub\\b.ogg\n"
                  b"http://example.invalid/stream\n#EXTINF:-1,Station\nhttps://example.invalid/live\n"
                  b"file:///music/c%20d.mp3\nfile://localhost/x/music\nC:\\music\\e.flac\nmusic\n",
        "bom_crlf": b"\xef\xbb\xbf#EXTM3U\r\n  /music/a.mp3  \r\n\r\nrelative.mp3\r\n",
        "latin1_line": b"/music/caf\xe9.mp3\n/music/\xc3\xa9t\xc3\xa9.mp3\n/music/nul\x00cut.mp3\n",
        "pls": b"[playlist]\nFile1=http://example.invalid/a\nTitle1=First station\nFile2=music\n"
               b"Title2=\nFile3=ftp://example.invalid/b.mp3\nNumberOfEntries=3\nVersion=2\n",
        "uri_list": b"# copied\r\nfile:///music/a.mp3\r\nfile:///music\r\nhttps://example.invalid/x\r\n"
                    b"file://otherhost/a.mp3\r\nfile:///bad%zz\r\n",
        "awkward_paths": b"file:///music/%20lead.mp3\nfile:///music/tab%09.mp3\nfile:///music/%FF.mp3\n",
        "utf16le": b"\xff\xfe" + "#EXTM3U\r\nM\u00fasica/\u00e9.mp3\r\n\U0001d11e.mp3\r\n".encode("utf-16-le"),
        "utf16be": b"\xfe\xff" + "#EXTM3U\r\n/music/\u00e9t\u00e9.mp3\r\nhttp://example.invalid/x\r\n"
                   .encode("utf-16-be") + b"\xd8\x00",
        "utf16le_no_bom": "#EXTM3U\r\n\u4e00\u4e8c/\u00e9.mp3\r\nhttp://example.invalid/x\r\n"
                          .encode("utf-16-le"),
        "utf16be_no_bom": "/music/a.mp3\n\U0001d11e.mp3\n".encode("utf-16-be") + b"\x00",
    }


# ---- The settings file ---------------------------------------------------------------------------

def ini_seeds():
    plain = ("; written by the player\n[Player]\nVolume=75\nSpeed=1.25\nName=\"  spaced  \"\n"
             "Flag=1\n\n[Paths]\nMusic=/tmp/Música\nEmpty=\n[player]\nVolume=10\n")
    preferences = ("[Playback]\nVolume=250\nSpeed=-3\nRepeat=2\n[Movement]\nSeekUnit=99\n[Effects]\n"
                   "Pitch=1e999\nTempo=12.3456789\n[DSPEffects]\nReverb=1\nConvolutionIR=/tmp/ir.wav\n"
                   "[DSPParams]\nEchoDelay=0.0001\n[RecentFiles]\nFile0=/music/a.mp3\nFile1=\n"
                   "File2=/music/a.mp3\n[General]\nLanguage=xx\n[YouTube]\nApiKey=secret:libsecret\n")
    return {
        "preferences": preferences.encode("utf-8"),
        "plain": plain.encode("utf-8"),
        "bom": b"\xef\xbb\xbf" + plain.encode("utf-8"),
        "utf16le": b"\xff\xfe" + plain.encode("utf-16-le"),
        "utf16be": b"\xfe\xff" + plain.encode("utf-16-be"),
        "latin1": plain.encode("latin-1"),
        "crlf_odd_lines": b"preamble=1\r\n[ Spaced ]\r\n  key  =  'quoted'  \r\nno equals\r\n=novalue\r\n"
                          b"#hash=comment\r\n[unterminated\r\nk=v\x00w\r\n[]\r\nx=1e999\r\ny=nan\r\n",
    }


# ---- The saved playlist in the settings file -----------------------------------------------------

def playlist_state_seeds():
    return {
        "saved_list": b"[Playback]\nRememberState=1\n[State]\nTrackCount=3\nCurrentTrack=1\n"
                      b"LastFile=/music/b.ogg\nLastPosition=12.50\n[Playlist]\nTrack0=/music/a.mp3\n"
                      b"Track1=/music/b.ogg\nTrack2=file:///music/%20lead.mp3\n",
        "holes_and_case": b"[state]\nTrackCount=100\nCurrentTrack=7\n[PLAYLIST]\ntrack9=http://example.invalid/s\n"
                          b"Track09=/skipped\nTrack3=/music/c.flac\nTrack3=/duplicate\nTrack-1=/neg\n",
        "last_file_only": b"[State]\nTrackCount=0\nLastFile=file:///music/only.mp3\nLastPosition=nan\n",
    }


# ---- Single-instance hand-over frames ------------------------------------------------------------

def hand_over_frame(code, path=b""):
    return struct.pack("<II", code, len(path)) + path


def hand_over_seeds():
    return {
        "two_files": hand_over_frame(1, b"/music/a.mp3") + hand_over_frame(2, "/music/é.mp3".encode()),
        "activate": hand_over_frame(3),
        "bad_path": hand_over_frame(1, b"relative.mp3"),
        "short_payload": struct.pack("<II", 1, 100) + b"/music",
        "bad_code": hand_over_frame(7, b"/x"),
    }


# ---- Keyboard help -------------------------------------------------------------------------------

def key(vk, scan, mods=0, layout=b""):
    return struct.pack("<IhB", vk, scan, mods) + layout


def keyboard_help_seeds():
    return {
        "letter_b": key(0x42, 48),
        "ctrl_shift_q": key(0x51, 16, 3),
        "french_a": key(0x51, 16, 0, b"A"),
        "f5": key(0x74, 63),
        "f13": key(0x7C, 0),
        "numpad": key(0x67, 71),
        "num_divide": key(0x6F, 53, 0 | 8),
        "page_up_alt": key(0x21, 73, 4),
        "modifier_alone": key(0x10, 42, 2),
        "unknown": key(0xFFFFFFFF, -1, 7, b"\xff"),
    }


# ---- Jump to Time --------------------------------------------------------------------------------

def jump_time_seeds():
    return {name: text.encode("utf-8") for name, text in {
        "seconds": "75", "minutes": "1:15", "hours": "1:02:03", "fraction": "12.5", "blanks": "  3 : 04 ",
        "signed": "+5", "negative": "-5", "hex": "0x10", "too_many": "0:0:0:0:0", "huge": "99999999999999999:0",
        "exponent": "1e300", "empty": "", "letters": "abc", "big_hours": "2500000000000:00:00",
    }.items()}


# ---- MIDI files ----------------------------------------------------------------------------------

def varlen(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def track(events):
    body = b"".join(varlen(delta) + data for delta, data in events)
    return b"MTrk" + struct.pack(">I", len(body)) + body


def smf(fmt, division, tracks):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, len(tracks), division) + b"".join(tracks)


TEMPO_120 = b"\xff\x51\x03\x07\xa1\x20"
END = b"\xff\x2f\x00"


def midi_seeds():
    notes = [(0, TEMPO_120), (0, b"\x90\x3c\x40"), (96, b"\x3c\x00"), (0, b"\xc0\x05"),
             (10, b"\xf0\x03\x7e\x7f\xf7"), (96, b"\xe0\x00\x40"), (0, END)]
    tempo_map = [(0, b"\xff\x51\x03\x0f\x42\x40"), (480, b"\xff\x51\x03\x03\xd0\x90"), (960, END)]
    format0 = smf(0, 96, [track(notes)])
    rmid_data = b"data" + struct.pack("<I", len(format0)) + format0
    return {
        "format0": format0,
        "format1_tempo_map": smf(1, 480, [track(tempo_map), track([(0, b"\x90\x40\x40"), (1920, END)])]),
        "smpte": smf(0, 0xE728, [track([(0, b"\x90\x3c\x40"), (100, END)])]),
        "rmid": b"RIFF" + struct.pack("<I", 4 + len(rmid_data)) + b"RMID" + rmid_data,
        "cut_short": format0[:-5],
        "unknown_chunk": smf(0, 96, [b"XFIH" + struct.pack(">I", 2) + b"ab", track(notes)]),
    }


def json_reader_seeds():
    stations = (b'[{"name":"Jazz \\"FM\\"","url":"http:\\/\\/a\\/live","url_resolved":"",'
                b'"country":"Caf\\u00e9","codec":"MP3","bitrate":128},{"name":"B","bitrate":64.5}]')
    return {
        "stations.json": stations,
        "cut.json": stations[:70],
        "hits.json": b'{"total":1,"hits":[{"genres":[{"id":9,"name":"Rock"}],"name":"Station",'
                     b'"callLetters":"WABC","id":1234,"city":"New York","state":"NY"}]}',
        "release.json": b'{\n  "tag_name" : "2024.08.06",\n  "assets": [ {"name": "x", "size": 12} ]\n}',
        "surrogates.json": b'{"title":"\\ud83c\\udfb5 \\u0000 end","n":null,"t":true,"x":-1e400}',
        "nested.json": b'[' * 40 + b'{"name":"deep"}' + b']' * 40,
    }


def outline_reader_seeds():
    head = b'<?xml version="1.0" encoding="UTF-8"?><opml version="1"><head><title>R</title></head><body>'
    return {
        "search.opml": head + b'<outline type="audio" text="Rock &amp; Roll" URL="http://t/Tune.ashx?id=s1&amp;f=mp3" '
                              b'bitrate="128" subtext="London" guide_id="s1"/>'
                              b'<outline type="link" text="More" URL="http://t/more"/></body></opml>',
        "quotes.opml": head + b"<outline URL='u' text='A &#233; &#x41; > B' type='audio' subtext='text=\"x\"'/>"
                              b'</body></opml>',
        "nested.opml": head + b'<outline text="Music"><outline type="audio" text="S" URL="u"/></outline></body></opml>',
        "doctype.opml": b'<!DOCTYPE opml [<!ENTITY x "boom">]><opml><body>'
                        b'<outline type="audio" text="&x;" URL="u"/></body></opml>',
        "cut.opml": head + b'<outline type="audio" text="First" URL="u1"/><outline type="audio" text="Sec',
    }


def stream_list_seeds():
    return {
        "pls.pls": b"[playlist]\r\nNumberOfEntries=3\r\nFile1=http://a.test/Live?Key=AbC\r\nTitle1=Radio \xc3\xa9\r\n"
                   b"FILE2= http://a.test/2.pls \r\nFile5=https://b.test/5\r\nLength1=-1\r\nVersion=2\r\n",
        "extinf.m3u": b"#EXTM3U\n#EXTINF:-1,Jazz, Live\nhttp://a.test/1\n  http://a.test/1\n#EXTINF:-1,\n"
                      b"http://a.test/list.m3u?x=1\nHTTP://A.TEST/CAPS\n",
        "hls_master.m3u8": b"#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=64000,CODECS=\"mp4a.40.5\"\n"
                           b"http://h.test/low/chunks.m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=128000\nhigh/chunks.m3u8\n",
        "hls_media.m3u8": b"#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXT-X-MEDIA-SEQUENCE:7\n#EXTINF:10.0,\n"
                          b"http://h.test/seg7.aac\n",
        "bare.txt": b"http://a.test/stream.pls\n",
        "error.html": b"<html><body><h1>404 Not Found</h1></body></html>",
    }


def podcast_feed_seeds():
    head = (b'<?xml version="1.0" encoding="UTF-8"?><rss version="2.0" '
            b'xmlns:itunes="http://www.itunes.com/dtds/podcast-1.0.dtd" '
            b'xmlns:podcast="https://podcastindex.org/namespace/1.0"><channel>')
    item = (b'<item><title><![CDATA[Q &amp; A]]></title><description>&lt;p&gt;Hi &#233; &#128512;&lt;/p&gt;'
            b'</description><pubDate>Mon, 02 Jan 2006 15:04:05 GMT</pubDate><guid>g1</guid>'
            b'<itunes:duration>1:02:05</itunes:duration>'
            b'<enclosure url="media/e1.mp3?a=1&amp;b=2" length="1" type="audio/mpeg"/>'
            b'<podcast:chapters url="/c/e1.json" type="application/json+chapters"/></item>')
    return {
        "feed.xml": head + b'<image><title>Logo</title></image><title>Show</title>' + item + b'</channel></rss>',
        "br.xml": head + b"<title>S</title><item><title>T</title><description>a<br>b</description>"
                         b"<enclosure url='https://x.test/a.mp3'/></item></channel></rss>",
        "latin1.xml": b'<?xml version="1.0" encoding="ISO-8859-1"?><rss><channel><title>Caf\xe9</title>'
                      b'<item><title>\x93x\x94</title><enclosure url="a.mp3"/></item></channel></rss>',
        "utf16.xml": b"\xff\xfe" + ('<rss><channel><title>\u00e9</title><item><title>\U0001f600</title>'
                                     '<enclosure url="http://x.test/a.mp3"/></item></channel></rss>').encode("utf-16-le"),
        "cut.xml": head + b"<title>S</title>" + item[:200],
    }


def main():
    targets = {
        "tags": tag_seeds(),
        "chapters": chapter_seeds(),
        "stream_title": stream_title_seeds(),
        "playlist": playlist_seeds(),
        "playlist_state": playlist_state_seeds(),
        "ini_file": ini_seeds(),
        "hand_over": hand_over_seeds(),
        "keyboard_help": keyboard_help_seeds(),
        "jump_time": jump_time_seeds(),
        "midi": midi_seeds(),
        "json_reader": json_reader_seeds(),
        "outline_reader": outline_reader_seeds(),
        "stream_list": stream_list_seeds(),
        "podcast_feed": podcast_feed_seeds(),
    }
    for target, seeds in targets.items():
        folder = HERE / "corpus" / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in seeds.items():
            (folder / name).write_bytes(data)
        print(f"{target}: {len(seeds)} seeds")


if __name__ == "__main__":
    main()

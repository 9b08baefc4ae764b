"""A sine tone encoded by ffmpeg, for the loopback servers the tests start.

The servers import it from their own folder's sibling:
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
"""

import subprocess

# 128 kbit/s MP3 without a Xing frame or ID3 tag: the bytes are frames from the first on, as a
# live station sends them.
MP3_128K = ["-c:a", "libmp3lame", "-b:a", "128k", "-write_xing", "0", "-id3v2_version", "0",
            "-f", "mp3"]


def make(path, seconds, codec_args=MP3_128K, frequency=440, sample_rate=44100):
    """Writes the tone to `path` and returns its bytes."""
    subprocess.run(
        ["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "sine=frequency=%d:sample_rate=%d:duration=%s" % (frequency, sample_rate, seconds),
         "-ac", "2"] + list(codec_args) + [path], check=True)
    with open(path, "rb") as f:
        return f.read()

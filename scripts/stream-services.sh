# Sourced by scripts/test-services.sh: the streaming servers of the playback tests, bound to
# 127.0.0.1 and kept under $ZUNO_TEST_ROOT.
#
#   Icecast2 with three live mounts fed by ffmpeg (440 Hz tone): /tone.mp3 (MP3, titles in
#   UTF-8), /tone.ogg (Ogg Vorbis) and /tone.opus (Ogg Opus).
#   A plain web server over $ZUNO_TEST_ROOT/www with a live HLS stream (hls/live.m3u8, AAC,
#   550 Hz), a RealMedia file (tone.rm), an ASF file (tone.asf) and playlists pointing at them.
#
# Exports ZUNO_TEST_ICECAST, ZUNO_TEST_ICECAST_ADMIN and ZUNO_TEST_WWW.

_zuno_stream_pids=()

_zuno_stream_ready() {  # true once both mounts are listed and the HLS list names a segment
  curl -sf "$ZUNO_TEST_ICECAST/status-json.xsl" | grep -q '"listenurl":"[^"]*/tone.mp3"' &&
    curl -sf "$ZUNO_TEST_ICECAST/status-json.xsl" | grep -q '"listenurl":"[^"]*/tone.ogg"' &&
    curl -sf "$ZUNO_TEST_ICECAST/status-json.xsl" | grep -q '"listenurl":"[^"]*/tone.opus"' &&
    grep -q '^seg_' "$ZUNO_TEST_ROOT/www/hls/live.m3u8" 2>/dev/null
}

stream_services_start() {
  local T=$ZUNO_TEST_ROOT
  local ice_port www_port source_pass admin_pass
  ice_port=$(_zuno_free_port)
  www_port=$(_zuno_free_port)
  source_pass=src$RANDOM$RANDOM
  admin_pass=adm$RANDOM$RANDOM
  mkdir -p "$T/icecast/log" "$T/www/hls"

  cat >"$T/icecast/icecast.xml" <<EOF
<icecast>
  <location>test</location><admin>test@localhost</admin>
  <limits><clients>100</clients><sources>4</sources><burst-size>65535</burst-size></limits>
  <authentication>
    <source-password>$source_pass</source-password>
    <admin-user>admin</admin-user><admin-password>$admin_pass</admin-password>
  </authentication>
  <hostname>127.0.0.1</hostname>
  <listen-socket><port>$ice_port</port><bind-address>127.0.0.1</bind-address></listen-socket>
  <mount><mount-name>/tone.mp3</mount-name><charset>UTF-8</charset></mount>
  <paths>
    <basedir>/usr/share/icecast2</basedir><logdir>$T/icecast/log</logdir>
    <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot>
  </paths>
  <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
  <security>
    <chroot>0</chroot>
    $([ "$(id -u)" -eq 0 ] && echo '<changeowner><user>icecast2</user><group>icecast</group></changeowner>')
  </security>
</icecast>
EOF
  [ "$(id -u)" -eq 0 ] && chown -R icecast2:icecast "$T/icecast/log"
  chmod 755 "$T" "$T/icecast"
  icecast2 -c "$T/icecast/icecast.xml" >"$T/log/icecast.log" 2>&1 &
  _zuno_stream_pids+=($!)
  export ZUNO_TEST_ICECAST=http://127.0.0.1:$ice_port ZUNO_TEST_ICECAST_ADMIN=$admin_pass
  _zuno_wait_for 10 curl -sf "$ZUNO_TEST_ICECAST/status-json.xsl"

  ffmpeg -nostdin -loglevel error -re -f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 \
    -c:a libmp3lame -b:a 128k -content_type audio/mpeg -f mp3 \
    "icecast://source:$source_pass@127.0.0.1:$ice_port/tone.mp3" >"$T/log/ffmpeg-mp3.log" 2>&1 &
  _zuno_stream_pids+=($!)
  ffmpeg -nostdin -loglevel error -re -f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 \
    -c:a libvorbis -b:a 96k -content_type application/ogg -f ogg \
    "icecast://source:$source_pass@127.0.0.1:$ice_port/tone.ogg" >"$T/log/ffmpeg-ogg.log" 2>&1 &
  _zuno_stream_pids+=($!)
  ffmpeg -nostdin -loglevel error -re -f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 \
    -c:a libopus -b:a 64k -content_type audio/ogg -f ogg \
    "icecast://source:$source_pass@127.0.0.1:$ice_port/tone.opus" >"$T/log/ffmpeg-opus.log" 2>&1 &
  _zuno_stream_pids+=($!)
  ffmpeg -nostdin -loglevel error -re -f lavfi -i sine=frequency=550:sample_rate=44100 -ac 2 \
    -c:a aac -b:a 96k -f hls -hls_time 2 -hls_list_size 6 \
    -hls_flags delete_segments+omit_endlist \
    -hls_segment_filename "$T/www/hls/seg_%05d.ts" "$T/www/hls/live.m3u8" \
    >"$T/log/ffmpeg-hls.log" 2>&1 &
  _zuno_stream_pids+=($!)

  # Files for the RealAudio component (RealMedia with AC-3 inside: ffmpeg writes no Cook) and for
  # the mms:// fallback (an ASF file with WMA, as old Windows Media servers send over HTTP).
  ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=660:sample_rate=44100:duration=90 \
    -ac 2 -c:a ac3 -b:a 96k -f rm "$T/www/tone.rm"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=660:sample_rate=44100:duration=90 \
    -ac 2 -c:a wmav2 -b:a 64k -f asf "$T/www/tone.asf"
  # A station that sends a picture with its sound (MPEG-TS, MPEG-2 video and MP2 audio).
  ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=90 \
    -f lavfi -i sine=frequency=660:sample_rate=44100:duration=90 \
    -c:v mpeg2video -b:v 100k -ac 2 -c:a mp2 -b:a 128k -f mpegts "$T/www/tone-video.ts"

  # AAC as stations send it without HLS: ADTS frames over plain HTTP, and an MP4 file.
  ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=550:sample_rate=44100:duration=90 \
    -ac 2 -c:a aac -b:a 96k -f adts "$T/www/tone.aac"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=550:sample_rate=44100:duration=90 \
    -ac 2 -c:a aac -b:a 96k -movflags +faststart -f mp4 "$T/www/tone.m4a"

  # Streams that begin in digital silence: MP3 as a listener who joins a live station gets it
  # (frames from mid-way, with no header, whose bit reservoir began earlier), a WAV file that
  # begins with a second of zeros, and the same sound without them.
  ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=550:sample_rate=44100:duration=20 \
    -ac 2 -c:a libmp3lame -b:a 128k -f mp3 "$T/tone-whole.mp3"
  ffmpeg -nostdin -loglevel error -y -ss 1 -i "$T/tone-whole.mp3" -c copy -write_xing 0 \
    -id3v2_version 0 -f mp3 "$T/www/tone-joined.mp3"
  ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=550:sample_rate=44100:duration=10 \
    -ac 2 -c:a pcm_s16le "$T/www/tone.wav"
  ffmpeg -nostdin -loglevel error -y \
    -f lavfi -i "sine=frequency=550:sample_rate=44100:duration=10,adelay=delays=1000:all=1" \
    -ac 2 -c:a pcm_s16le "$T/www/tone-silence.wav"

  export ZUNO_TEST_WWW=http://127.0.0.1:$www_port
  local mp3=$ZUNO_TEST_ICECAST/tone.mp3 ogg=$ZUNO_TEST_ICECAST/tone.ogg
  printf '[playlist]\r\nNumberOfEntries=2\r\nFile1=http://127.0.0.1:1/dead.mp3\r\nTitle1=dead\r\nFile2=%s\r\nTitle2=tone\r\nLength2=-1\r\nVersion=2\r\n' \
    "$mp3" >"$T/www/tone.pls"
  printf '#EXTM3U\n#EXTINF:-1,tone\n%s\n' "$ogg" >"$T/www/tone.m3u"
  cat >"$T/www/tone.asx" <<EOF
<ASX version="3.0"><TITLE>tone</TITLE>
<ENTRY><REF HREF="$mp3" /></ENTRY>
</ASX>
EOF
  cat >"$T/www/tone.xspf" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<playlist version="1" xmlns="http://xspf.org/ns/0/">
  <trackList><track><location>$ogg</location><title>tone</title></track></trackList>
</playlist>
EOF
  # A playlist of relative entries and one nested playlist, as catalogues hold them.
  printf 'tone.m3u\n' >"$T/www/nested.m3u"
  printf 'hls/live.m3u8\n' >"$T/www/hls.m3u"

  python3 -m http.server "$www_port" --bind 127.0.0.1 --directory "$T/www" \
    >"$T/log/http.log" 2>&1 &
  _zuno_stream_pids+=($!)
  _zuno_wait_for 10 curl -sf "$ZUNO_TEST_WWW/tone.pls"
  _zuno_wait_for 20 _zuno_stream_ready
}

stream_services_stop() {
  local pid
  for pid in "${_zuno_stream_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${_zuno_stream_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
  done
  _zuno_stream_pids=()
}

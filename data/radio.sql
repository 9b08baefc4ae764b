-- The default catalogue shipped with the player: public stations that were broadcasting openly.
-- These addresses cannot be checked from the build machine; stations move, so users edit them.
BEGIN;
INSERT INTO address (address) VALUES ('中文电台'), ('音乐'), ('新闻'), ('古典与爵士'), ('RealPlayer');

INSERT INTO radio (name, url, media, address) VALUES
  ('中国之声',       'http://ngcdn001.cnr.cn/live/zgzs/index.m3u8',  'Windows Media Play', '中文电台'),
  ('经济之声',       'http://ngcdn002.cnr.cn/live/jjzs/index.m3u8',  'Windows Media Play', '中文电台'),
  ('音乐之声',       'http://ngcdn003.cnr.cn/live/yyzs/index.m3u8',  'Windows Media Play', '中文电台'),
  ('经典音乐广播',   'http://ngcdn004.cnr.cn/live/dszs/index.m3u8',  'Windows Media Play', '中文电台'),
  ('中华之声',       'http://ngcdn005.cnr.cn/live/zhzs/index.m3u8',  'Windows Media Play', '中文电台'),
  ('神州之声',       'http://ngcdn006.cnr.cn/live/szzs/index.m3u8',  'Windows Media Play', '中文电台'),
  ('华夏之声',       'http://ngcdn007.cnr.cn/live/hxzs/index.m3u8',  'Windows Media Play', '中文电台'),
  ('文艺之声',       'http://ngcdn009.cnr.cn/live/wyzs/index.m3u8',  'Windows Media Play', '中文电台'),
  ('老年之声',       'http://ngcdn010.cnr.cn/live/lnzs/index.m3u8',  'Windows Media Play', '中文电台'),
  ('中国交通广播',   'http://ngcdn016.cnr.cn/live/gsgljtgb/index.m3u8', 'Windows Media Play', '中文电台'),
  ('CRI 环球资讯',   'http://sk.cri.cn/905.m3u8',                     'Windows Media Play', '新闻'),
  ('CRI HitFM',      'http://sk.cri.cn/887.m3u8',                     'Windows Media Play', '音乐'),
  ('ICRT 台北国际社区广播', 'http://live.leanstream.co/ICRTFM-MP3',   'Windows Media Play', '中文电台'),
  ('BBC World Service', 'http://stream.live.vc.bbcmedia.co.uk/bbc_world_service', 'Windows Media Play', '新闻'),
  ('BBC Radio 1',    'http://stream.live.vc.bbcmedia.co.uk/bbc_radio_one',   'Windows Media Play', '音乐'),
  ('BBC Radio 2',    'http://stream.live.vc.bbcmedia.co.uk/bbc_radio_two',   'Windows Media Play', '音乐'),
  ('BBC Radio 3',    'http://stream.live.vc.bbcmedia.co.uk/bbc_radio_three', 'Windows Media Play', '古典与爵士'),
  ('BBC Radio 4',    'http://stream.live.vc.bbcmedia.co.uk/bbc_radio_fourfm', 'Windows Media Play', '新闻'),
  ('NPR News',       'https://npr-ice.streamguys1.com/live.mp3',      'Windows Media Play', '新闻'),
  ('WNYC 93.9 FM',   'https://fm939.wnyc.org/wnycfm',                 'Windows Media Play', '新闻'),
  ('Deutschlandfunk', 'https://st01.sslstream.dlf.de/dlf/01/128/mp3/stream.mp3', 'Windows Media Play', '新闻'),
  ('France Inter',   'http://icecast.radiofrance.fr/franceinter-midfi.mp3', 'Windows Media Play', '新闻'),
  ('FIP',            'http://icecast.radiofrance.fr/fip-midfi.mp3',   'Windows Media Play', '音乐'),
  ('SomaFM Groove Salad', 'https://somafm.com/groovesalad.pls',       'Windows Media Play', '音乐'),
  ('SomaFM Drone Zone',   'http://ice1.somafm.com/dronezone-128-mp3', 'Windows Media Play', '音乐'),
  ('SomaFM Secret Agent', 'http://ice1.somafm.com/secretagent-128-mp3', 'Windows Media Play', '音乐'),
  ('SomaFM Indie Pop Rocks', 'http://ice1.somafm.com/indiepop-128-mp3', 'Windows Media Play', '音乐'),
  ('Radio Paradise', 'http://stream.radioparadise.com/mp3-128',       'Windows Media Play', '音乐'),
  ('Radio Paradise AAC', 'http://stream.radioparadise.com/aac-128',   'Windows Media Play', '音乐'),
  ('KEXP 90.3',      'https://kexp-mp3-128.streamguys1.com/kexp128.mp3', 'Windows Media Play', '音乐'),
  ('Radio Swiss Jazz',    'http://stream.srg-ssr.ch/m/rsj/mp3_128',   'Windows Media Play', '古典与爵士'),
  ('Radio Swiss Classic', 'http://stream.srg-ssr.ch/m/rsc_de/mp3_128', 'Windows Media Play', '古典与爵士'),
  ('Radio Swiss Pop',     'http://stream.srg-ssr.ch/m/rsp/mp3_128',   'Windows Media Play', '音乐'),
  ('France Musique', 'http://icecast.radiofrance.fr/francemusique-midfi.mp3', 'Windows Media Play', '古典与爵士'),
  ('Jazz24',         'https://live.wostreaming.net/direct/ppm-jazz24mp3-ibc1', 'Windows Media Play', '古典与爵士'),
  ('BBC World Service (RealAudio)', 'rtsp://rmlive.bbc.co.uk/bbc-rbs/rmlive/ev7/live24/worldservice/liveinfent.ra', 'Realplay', 'RealPlayer');

INSERT INTO ver (ver) VALUES ('2026.12');
COMMIT;

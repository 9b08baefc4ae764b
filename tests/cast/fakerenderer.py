#!/usr/bin/env python3
"""A media renderer that misbehaves, for the cast tests: SSDP on 239.255.255.250:1900 over the
namespace's loopback and an HTTP server for its description and control.

usage: fakerenderer.py MODE NAME UDN      prints "PORT <n>" once it answers searches; says
                                          bye-bye and ends when stdin closes
  MODE fault   every action answers a SOAP fault, UPnP error 701
       stall   every action is read and never answered
       huge    the description is four MiB long (with a valid renderer in it)
       working a renderer that works: transport actions answer, the volume starts at 30;
               a line on stdin turns its volume actions to "fault", "stall" or "ok"
NAME is written into the description as text, markup and all (escaped as XML needs).
Every control request prints "ACTION <name>"; a volume taken prints "VOLUME <n>".
"""
import http.server
import re
import socket
import socketserver
import struct
import sys
import threading
import time
from xml.sax.saxutils import escape

mode, name, udn = sys.argv[1], sys.argv[2], sys.argv[3]
volume = {"level": 30, "behaviour": "ok", "transport": "NO_MEDIA_PRESENT"}
TYPE = "urn:schemas-upnp-org:device:MediaRenderer:1"
out_lock = threading.Lock()
stop = threading.Event()


def say(line):
    with out_lock:
        sys.stdout.write(line + "\n")
        sys.stdout.flush()


def description():
    services = "".join(
        "<service><serviceType>urn:schemas-upnp-org:service:%s:1</serviceType>"
        "<serviceId>urn:upnp-org:serviceId:%s</serviceId><SCPDURL>/%s.xml</SCPDURL>"
        "<controlURL>/control/%s</controlURL><eventSubURL>/event/%s</eventSubURL></service>"
        % (s, s, s, s, s) for s in ("AVTransport", "RenderingControl", "ConnectionManager"))
    padding = "<!-- %s -->" % ("x" * (4 * 1024 * 1024)) if mode == "huge" else ""
    return ('<?xml version="1.0"?><root xmlns="urn:schemas-upnp-org:device-1-0">'
            "<specVersion><major>1</major><minor>0</minor></specVersion>%s<device>"
            "<deviceType>%s</deviceType><friendlyName>%s</friendlyName>"
            "<manufacturer>test</manufacturer><modelName>fake</modelName><UDN>%s</UDN>"
            "<serviceList>%s</serviceList></device></root>"
            % (padding, TYPE, escape(name), udn, services)).encode()


FAULT = (b'<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/">'
         b"<s:Body><s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring>"
         b'<detail><UPnPError xmlns="urn:schemas-upnp-org:control-1-0"><errorCode>701</errorCode>'
         b"<errorDescription>Transition not available</errorDescription></UPnPError></detail>"
         b"</s:Fault></s:Body></s:Envelope>")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = description()
        self.send_response(200)
        self.send_header("Content-Type", 'text/xml; charset="utf-8"')
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:
            pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        service, _, action = self.headers.get("SOAPACTION", "").strip('"').partition("#")
        say("ACTION " + action)
        behaviour = mode
        if mode == "working":
            behaviour = volume["behaviour"] if action in ("GetVolume", "SetVolume") else "ok"
        if behaviour == "stall":
            stop.wait()
            return
        if behaviour == "ok":
            self.answer(200, self.result(service, action, body))
        else:
            self.answer(500, FAULT)

    def result(self, service, action, body):
        args = ""
        if action == "GetVolume":
            args = "<CurrentVolume>%d</CurrentVolume>" % volume["level"]
        elif action == "SetVolume":
            found = re.search(rb"<DesiredVolume>(\d+)</DesiredVolume>", body)
            volume["level"] = int(found.group(1)) if found else volume["level"]
            say("VOLUME %d" % volume["level"])
        elif action == "Play":
            volume["transport"] = "PLAYING"
        elif action in ("Stop", "SetAVTransportURI"):
            volume["transport"] = "STOPPED"
        elif action == "GetTransportInfo":
            args = ("<CurrentTransportState>%s</CurrentTransportState><CurrentTransportStatus>OK"
                    "</CurrentTransportStatus><CurrentSpeed>1</CurrentSpeed>" % volume["transport"])
        return ('<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/'
                'envelope/"><s:Body><u:%sResponse xmlns:u="%s">%s</u:%sResponse></s:Body>'
                "</s:Envelope>" % (action, escape(service), args, action)).encode()

    def answer(self, code, body):
        self.send_response(code)
        self.send_header("Content-Type", 'text/xml; charset="utf-8"')
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


http_server = Server(("127.0.0.1", 0), Handler)
port = http_server.server_address[1]
threading.Thread(target=http_server.serve_forever, daemon=True).start()
location = "http://127.0.0.1:%d/description.xml" % port
GROUP = ("239.255.255.250", 1900)

sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton("127.0.0.1"))
sender.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 2)


def notify(nts):
    for nt, usn in ((TYPE, udn + "::" + TYPE), ("upnp:rootdevice", udn + "::upnp:rootdevice")):
        msg = ("NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nCACHE-CONTROL: max-age=1800\r\n"
               "LOCATION: %s\r\nNT: %s\r\nNTS: %s\r\nSERVER: Linux/6 UPnP/1.0 fake/1\r\n"
               "USN: %s\r\n\r\n" % (location, nt, nts, usn))
        sender.sendto(msg.encode(), GROUP)


def answer_searches():
    listener = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEPORT, 1)
    listener.bind(("", 1900))
    listener.setsockopt(socket.IPPROTO_IP, socket.IP_ADD_MEMBERSHIP,
                        struct.pack("4s4s", socket.inet_aton("239.255.255.250"),
                                    socket.inet_aton("127.0.0.1")))
    while not stop.is_set():
        data, peer = listener.recvfrom(4096)
        text = data.decode("latin-1")
        if not text.startswith("M-SEARCH"):
            continue
        st = ""
        for line in text.split("\r\n"):
            if line.lower().startswith("st:"):
                st = line.split(":", 1)[1].strip()
        if st not in (TYPE, "ssdp:all", "upnp:rootdevice"):
            continue
        reply = ("HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\nEXT:\r\nLOCATION: %s\r\n"
                 "SERVER: Linux/6 UPnP/1.0 fake/1\r\nST: %s\r\nUSN: %s::%s\r\n\r\n"
                 % (location, st, udn, st))
        sender.sendto(reply.encode(), peer)


threading.Thread(target=answer_searches, daemon=True).start()
notify("ssdp:alive")
say("PORT %d" % port)
for line in sys.stdin:
    volume["behaviour"] = line.strip()
notify("ssdp:byebye")
stop.set()

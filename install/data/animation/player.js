// Gift and car animations: plays one SVGA 2 file (a zlib-compressed protobuf
// movie of bitmap sprites with per-frame alpha, layout and transform) once on
// the canvas, then tells the program through the web channel object
// "qtBridge". A file it cannot read or play ends at once.
"use strict";

var bridge = null;
var pending = [];
var ended = false;

function finish() {
    if (ended)
        return;
    ended = true;
    if (bridge)
        bridge.animationFinished();
}

// ---- protobuf reading (only what SVGA 2 uses) ----
function Reader(bytes) {
    this.b = bytes;
    this.p = 0;
}
Reader.prototype.more = function (end) { return this.p < end; };
Reader.prototype.varint = function () {
    var v = 0, shift = 0, byte;
    do {
        if (this.p >= this.b.length)
            throw new Error("truncated varint");
        byte = this.b[this.p++];
        v += (byte & 0x7f) * Math.pow(2, shift);
        shift += 7;
    } while (byte & 0x80);
    return v;
};
Reader.prototype.float = function () {
    if (this.p + 4 > this.b.length)
        throw new Error("truncated float");
    var v = new DataView(this.b.buffer, this.b.byteOffset + this.p, 4).getFloat32(0, true);
    this.p += 4;
    return v;
};
Reader.prototype.bytes = function () {
    var n = this.varint();
    if (this.p + n > this.b.length)
        throw new Error("truncated field");
    var v = this.b.subarray(this.p, this.p + n);
    this.p += n;
    return v;
};
Reader.prototype.skip = function (wire) {
    if (wire === 0) this.varint();
    else if (wire === 1) this.p += 8;
    else if (wire === 2) this.bytes();
    else if (wire === 5) this.p += 4;
    else throw new Error("wire type " + wire);
};
function text(bytes) { return new TextDecoder("utf-8").decode(bytes); }

// Calls handle(field, wire, reader) for each field of a message.
function fields(bytes, handle) {
    var r = new Reader(bytes);
    while (r.more(bytes.length)) {
        var key = r.varint();
        var field = Math.floor(key / 8), wire = key & 7;
        if (!handle(field, wire, r))
            r.skip(wire);
    }
}

function readParams(bytes) {
    var p = { width: 0, height: 0, fps: 20, frames: 0 };
    fields(bytes, function (f, w, r) {
        if (f === 1 && w === 5) { p.width = r.float(); return true; }
        if (f === 2 && w === 5) { p.height = r.float(); return true; }
        if (f === 3 && w === 0) { p.fps = r.varint(); return true; }
        if (f === 4 && w === 0) { p.frames = r.varint(); return true; }
        return false;
    });
    return p;
}

function readFloats(bytes, names) {
    var o = {};
    names.forEach(function (n) { o[n] = 0; });
    fields(bytes, function (f, w, r) {
        if (w === 5 && f >= 1 && f <= names.length) { o[names[f - 1]] = r.float(); return true; }
        return false;
    });
    return o;
}

function readFrame(bytes) {
    var fr = { alpha: 0, layout: null, transform: { a: 1, b: 0, c: 0, d: 1, tx: 0, ty: 0 } };
    fields(bytes, function (f, w, r) {
        if (f === 1 && w === 5) { fr.alpha = r.float(); return true; }
        if (f === 2 && w === 2) { fr.layout = readFloats(r.bytes(), ["x", "y", "width", "height"]); return true; }
        if (f === 3 && w === 2) {
            var t = r.bytes();
            // Fields left out of a transform keep the identity.
            var full = { a: 1, b: 0, c: 0, d: 1, tx: 0, ty: 0 };
            var names = ["a", "b", "c", "d", "tx", "ty"];
            fields(t, function (tf, tw, tr) {
                if (tw === 5 && tf >= 1 && tf <= 6) { full[names[tf - 1]] = tr.float(); return true; }
                return false;
            });
            fr.transform = full;
            return true;
        }
        return false;
    });
    return fr;
}

function readSprite(bytes) {
    var s = { imageKey: "", frames: [] };
    fields(bytes, function (f, w, r) {
        if (f === 1 && w === 2) { s.imageKey = text(r.bytes()); return true; }
        if (f === 2 && w === 2) { s.frames.push(readFrame(r.bytes())); return true; }
        return false;
    });
    return s;
}

function readMovie(bytes) {
    var m = { params: null, images: {}, sprites: [] };
    fields(bytes, function (f, w, r) {
        if (f === 2 && w === 2) { m.params = readParams(r.bytes()); return true; }
        if (f === 3 && w === 2) {
            var key = "", value = null;
            fields(r.bytes(), function (ef, ew, er) {
                if (ef === 1 && ew === 2) { key = text(er.bytes()); return true; }
                if (ef === 2 && ew === 2) { value = er.bytes(); return true; }
                return false;
            });
            if (key && value)
                m.images[key] = value;
            return true;
        }
        if (f === 4 && w === 2) { m.sprites.push(readSprite(r.bytes())); return true; }
        return false;
    });
    if (!m.params || m.params.frames <= 0 || m.params.width <= 0 || m.params.height <= 0)
        throw new Error("no movie parameters");
    return m;
}

// ---- loading and playing ----
function fileUrl(path) {
    if (/^[A-Za-z]:/.test(path))
        path = "/" + path;
    return "file://" + encodeURI(path).replace(/#/g, "%23").replace(/\?/g, "%3F");
}

function load(url, done, fail) {
    var xhr = new XMLHttpRequest();
    xhr.open("GET", url);
    xhr.responseType = "arraybuffer";
    xhr.onload = function () {
        if (!xhr.response || xhr.response.byteLength === 0) { fail("empty file"); return; }
        done(xhr.response);
    };
    xhr.onerror = function () { fail("not readable"); };
    xhr.send();
}

function inflate(buffer) {
    var stream = new Blob([buffer]).stream().pipeThrough(new DecompressionStream("deflate"));
    return new Response(stream).arrayBuffer();
}

function loadImages(images) {
    var keys = Object.keys(images);
    return Promise.all(keys.map(function (key) {
        return createImageBitmap(new Blob([images[key]], { type: "image/png" }))
            .then(function (bitmap) { return [key, bitmap]; }, function () { return [key, null]; });
    })).then(function (pairs) {
        var out = {};
        pairs.forEach(function (p) { out[p[0]] = p[1]; });
        return out;
    });
}

function play(movie, bitmaps) {
    var canvas = document.getElementById("stage");
    var ctx = canvas.getContext("2d");
    canvas.width = window.innerWidth || 800;
    canvas.height = window.innerHeight || 600;
    var p = movie.params;
    var scale = Math.min(canvas.width / p.width, canvas.height / p.height);
    var offsetX = (canvas.width - p.width * scale) / 2, offsetY = (canvas.height - p.height * scale) / 2;
    var interval = 1000 / (p.fps > 0 ? p.fps : 20);
    var frame = 0;
    var started = null;

    function draw(now) {
        if (started === null)
            started = now;
        frame = Math.floor((now - started) / interval);
        if (frame >= p.frames) {
            ctx.clearRect(0, 0, canvas.width, canvas.height);
            console.log("animation played: " + p.frames + " frames, " + movie.sprites.length + " sprites");
            finish();
            return;
        }
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.clearRect(0, 0, canvas.width, canvas.height);
        movie.sprites.forEach(function (sprite) {
            var f = sprite.frames[frame];
            var bitmap = bitmaps[sprite.imageKey];
            if (!f || !bitmap || f.alpha <= 0 || !f.layout)
                return;
            var t = f.transform;
            ctx.setTransform(scale, 0, 0, scale, offsetX, offsetY);
            ctx.transform(t.a, t.b, t.c, t.d, t.tx, t.ty);
            ctx.globalAlpha = Math.min(1, f.alpha);
            ctx.drawImage(bitmap, f.layout.x, f.layout.y, f.layout.width, f.layout.height);
        });
        ctx.globalAlpha = 1;
        window.requestAnimationFrame(draw);
    }
    window.requestAnimationFrame(draw);
}

function start(path) {
    load(fileUrl(path), function (buffer) {
        inflate(buffer).then(function (raw) {
            var movie = readMovie(new Uint8Array(raw));
            return loadImages(movie.images).then(function (bitmaps) { play(movie, bitmaps); });
        }).catch(function (e) {
            console.log("animation not played: " + e);
            finish();
        });
    }, function (why) {
        console.log("animation not loaded: " + why);
        finish();
    });
}

// Called by the program with {"url": path}.
function receive(message) {
    if (!bridge) {
        pending.push(message);
        return;
    }
    var url = "";
    try {
        url = JSON.parse(message).url;
    } catch (e) {
        url = "";
    }
    if (typeof url !== "string" || url === "") {
        finish();
        return;
    }
    start(url);
}

if (typeof qt !== "undefined" && qt.webChannelTransport) {
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.qtBridge;
        var waiting = pending;
        pending = [];
        waiting.forEach(receive);
    });
}

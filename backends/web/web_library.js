// The page's side of the web backend (web_backend.cpp): canvases for the
// screens, DOM events into the runtime's queue, waits that give the browser
// its turn, and the in-page message box.
mergeInto(LibraryManager.library, {
  $QRV__postset: 'QRV.init();',
  $QRV: {
    windows: {},
    controls: {},
    wake: null,
    // A zero-length wait without setTimeout's 4 ms clamp.
    channel: null,
    init: function () {
      QRV.channel = new MessageChannel();
      QRV.channel.port1.onmessage = function () {
        var wake = QRV.wake;
        QRV.wake = null;
        if (wake) wake();
      };
      if (typeof document === 'undefined') return;
      document.addEventListener('keydown', function (e) { QRV.key(e, 1); });
      document.addEventListener('keyup', function (e) { QRV.key(e, 0); });
      window.addEventListener('blur', function () { Module['_qrv_web_blur'](); QRV.notify(); });
      window.addEventListener('focus', function () { QRV.postFocus(QRV.mainId()); });
    },
    // Wakes a waiting runtime: something was posted.
    notify: function () {
      var wake = QRV.wake;
      QRV.wake = null;
      if (wake) wake();
    },
    mainId: function () {
      for (var id in QRV.windows) return +id;
      return 0;
    },
    postFocus: function (id) {
      Module['_qrv_web_focus'](id);
      QRV.notify();
    },
    // Browsers' key codes are the virtual-key codes scripts read, but for
    // the few keys named differently.
    keyCode: function (e) {
      var fixes = { 59: 0xBA, 61: 0xBB, 173: 0xBD, 224: 0x11 };
      var k = e.keyCode || 0;
      return fixes[k] || k;
    },
    key: function (e, down) {
      if (QRV.modal) return;
      var t = e.target;
      if (t && (t.tagName === 'INPUT' || t.tagName === 'TEXTAREA' || t.tagName === 'SELECT')) return;
      var vk = QRV.keyCode(e);
      if (vk <= 0 || vk >= 256) return;
      Module['_qrv_web_key'](vk, down, QRV.mainId());
      QRV.notify();
      // The page must not scroll or search while the program takes keys.
      if (vk === 32 || (vk >= 37 && vk <= 40) || vk === 8 || vk === 9) e.preventDefault();
    },
    // A user action on a control element (web_controls.cpp's actions).
    userAction: function (id, action, value, text) {
      var bytes = lengthBytesUTF8(text) + 1, buffer = _malloc(bytes);
      stringToUTF8(text, buffer, bytes);
      Module['_qrv_web_control_user'](id, action, value, buffer);
      _free(buffer);
      QRV.notify();
    },
    // A file the program saves through the save dialog is offered as a
    // download once it has been written (looked for every half second for
    // a minute).
    offerDownload: function (path) {
      var tries = 0;
      var written = function () {
        try { return FS.stat(path).mtime.getTime(); } catch (e) { return null; }
      };
      var before = written();
      var look = setInterval(function () {
        var now = written();
        var data = now !== null && now !== before ? FS.readFile(path) : null;
        if (data || ++tries > 120) clearInterval(look);
        if (!data) return;
        var a = document.createElement('a');
        a.href = URL.createObjectURL(new Blob([data]));
        a.download = path.replace(/^.*\//, '');
        document.body.appendChild(a);
        a.click();
        a.remove();
      }, 500);
    },
    sounds: {},
    lastSound: 0,
    context: null,
    audioContext: function () {
      if (QRV.context) return QRV.context;
      var Context = window.AudioContext || window.webkitAudioContext;
      if (!Context) return null;
      QRV.context = new Context();
      var unlock = function () {
        if (QRV.context.state === 'suspended') QRV.context.resume();
      };
      ['pointerdown', 'keydown', 'touchend'].forEach(function (type) {
        document.addEventListener(type, unlock, true);
      });
      return QRV.context;
    },
    // Milliseconds into the sound: where it plays now, or where it stopped.
    soundPosition: function (s) {
      if (s.mode !== 2 || !s.source) return s.offset;
      var at = s.startOffset + (QRV.context.currentTime - s.startTime) * 1000;
      var end = s.to < 0 ? s.buffer.duration * 1000 : s.to;
      if (s.loop) return s.startOffset + (at - s.startOffset) % Math.max(1, end - s.startOffset);
      return Math.min(at, end);
    },
    soundHalt: function (s) {
      if (!s.source) return;
      s.source.onended = null;
      try { s.source.stop(); } catch (e) { }
      s.source = null;
    },
    // Plays from..to (to < 0: the end); the end tells the runtime.
    soundStart: function (id, s, from, to, loop) {
      QRV.soundHalt(s);
      var context = QRV.context, length = s.buffer.duration * 1000;
      var end = to < 0 ? length : Math.min(to, length);
      from = Math.max(0, Math.min(from, end));
      var source = context.createBufferSource();
      source.buffer = s.buffer;
      source.connect(context.destination);
      if (loop) {
        source.loop = true;
        source.loopStart = from / 1000;
        source.loopEnd = end / 1000;
        source.start(0, from / 1000);
      } else {
        source.start(0, from / 1000, (end - from) / 1000);
      }
      s.source = source;
      s.startTime = context.currentTime;
      s.startOffset = from;
      s.to = to;
      s.loop = loop;
      s.mode = 2;
      source.onended = function () {
        if (s.source !== source) return;
        s.source = null;
        s.offset = end;
        s.mode = 1;
        Module['_qrv_web_audio_ended'](id);
        QRV.notify();
      };
    },
    // Videos are sounds with a <video> element, shown over their window's
    // canvas (at the place the runtime gave) while they play or pause.
    videoShow: function (s) {
      var w = s.place && QRV.windows[s.place.window];
      var style = s.video.style;
      if (!w) {
        style.display = 'none';
        return;
      }
      var r = w.canvas.getBoundingClientRect();
      style.left = (r.left + window.scrollX + s.place.x) + 'px';
      style.top = (r.top + window.scrollY + s.place.y) + 'px';
      style.width = (s.place.width || s.width) + 'px';
      style.height = (s.place.height || s.height) + 'px';
      style.display = '';
    },
    videoStart: function (id, s, from, to) {
      var v = s.video;
      s.to = to;
      s.mode = 2;
      v.currentTime = from / 1000;
      QRV.videoShow(s);
      var finish = function () {
        if (s.mode !== 2) return;
        v.pause();
        s.offset = to < 0 ? v.currentTime * 1000 : to;
        s.mode = 1;
        v.style.display = 'none';
        Module['_qrv_web_audio_ended'](id);
        QRV.notify();
      };
      v.onended = finish;
      v.ontimeupdate = function () {
        if (to >= 0 && v.currentTime * 1000 >= to) finish();
      };
      // Before the user's first gesture a browser plays video only muted.
      var started = v.play();
      if (started && started.catch) started.catch(function () {
        if (s.mode !== 2 || v.muted) return;
        v.muted = true;
        v.play().catch(function () { });
      });
    },
    videoHalt: function (s, mode) {
      s.offset = s.video.currentTime * 1000;
      s.video.pause();
      s.mode = mode;
      if (mode !== 3) s.video.style.display = 'none';
    },
    container: function () {
      return document.getElementById('qrv-screens') || document.body;
    },
    attachMouse: function (id, canvas) {
      var move = function (e) {
        var r = canvas.getBoundingClientRect();
        Module['_qrv_web_mouse_move'](id, Math.floor(e.clientX - r.left), Math.floor(e.clientY - r.top),
          Math.floor(e.pageX), Math.floor(e.pageY));
        QRV.notify();
      };
      var buttons = { 0: 1, 1: 3, 2: 2 };
      canvas.addEventListener('mousemove', move);
      canvas.addEventListener('mousedown', function (e) {
        move(e);
        if (buttons[e.button] === undefined) return;
        Module['_qrv_web_mouse_button'](buttons[e.button], 1, id);
        QRV.notify();
        e.preventDefault();
        if (document.activeElement && document.activeElement.blur) document.activeElement.blur();
      });
      // A release anywhere ends the press.
      window.addEventListener('mouseup', function (e) {
        if (buttons[e.button] === undefined || !QRV.windows[id]) return;
        Module['_qrv_web_mouse_button'](buttons[e.button], 0, id);
        QRV.notify();
      });
      canvas.addEventListener('contextmenu', function (e) { e.preventDefault(); });
    },
  },

  qrv_web_wait__deps: ['$QRV', '$Asyncify'],
  qrv_web_wait: function (ms) {
    return Asyncify.handleSleep(function (wakeUp) {
      var timer = null;
      QRV.wake = function () {
        if (timer !== null) clearTimeout(timer);
        wakeUp();
      };
      if (ms === 0) QRV.channel.port2.postMessage(0);
      else if (ms > 0) timer = setTimeout(function () { QRV.notify(); }, ms);
    });
  },

  // A file of a folder beside the page (fonts/, sounds/), fetched into the
  // same path under / when first needed, so a page downloads only what it uses.
  qrv_web_fetch_beside__deps: ['$Asyncify'],
  qrv_web_fetch_beside: function (folderName, name) {
    var folder = UTF8ToString(folderName), file = UTF8ToString(name);
    return Asyncify.handleSleep(function (wakeUp) {
      fetch(folder + '/' + encodeURIComponent(file)).then(function (response) {
        if (!response.ok) throw new Error(response.status + ' ' + response.statusText);
        return response.arrayBuffer();
      }).then(function (data) {
        try { FS.mkdir('/' + folder); } catch (e) { }
        FS.writeFile('/' + folder + '/' + file, new Uint8Array(data));
        wakeUp(1);
      }).catch(function (e) {
        console.warn('qrvrun: ' + folder + '/' + file + ': ' + e);
        wakeUp(0);
      });
    });
  },

  // Screen 0's window is the page's first canvas, at 1:1 in CSS pixels;
  // the others are positioned canvases above it, with their titles.
  qrv_web_create_window__deps: ['$QRV'],
  qrv_web_create_window: function (id, type, x, y, width, height, visible, title) {
    var first = QRV.mainId() === 0;
    var canvas = first && document.getElementById('qrv-canvas');
    var frame;
    if (canvas) {
      frame = canvas;
    } else {
      frame = document.createElement('div');
      frame.className = 'qrv-window';
      frame.style.position = 'absolute';
      frame.style.left = (x < 0 ? 24 * (id % 10) : x) + 'px';
      frame.style.top = (y < 0 ? 24 * (id % 10) : y) + 'px';
      var bar = document.createElement('div');
      bar.className = 'qrv-title';
      frame.appendChild(bar);
      canvas = document.createElement('canvas');
      frame.appendChild(canvas);
      QRV.container().appendChild(frame);
    }
    canvas.width = width;
    canvas.height = height;
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    canvas.tabIndex = 0;
    var context = canvas.getContext('2d', { alpha: false });
    context.fillStyle = '#000';
    context.fillRect(0, 0, width, height);
    QRV.windows[id] = { canvas: canvas, frame: frame, context: context, main: first };
    QRV.attachMouse(id, canvas);
    frame.style.display = visible ? '' : 'none';
    _qrv_web_set_title(id, title);
  },

  qrv_web_destroy_window__deps: ['$QRV'],
  qrv_web_destroy_window: function (id) {
    var w = QRV.windows[id];
    if (!w) return;
    delete QRV.windows[id];
    // The main canvas keeps the last picture when the program ends.
    if (!w.main && w.frame.parentNode) w.frame.parentNode.removeChild(w.frame);
  },

  qrv_web_set_title__deps: ['$QRV'],
  qrv_web_set_title: function (id, title) {
    var w = QRV.windows[id];
    if (!w) return;
    var text = UTF8ToString(title);
    if (w.main) document.title = text;
    else w.frame.firstChild.textContent = text;
  },

  qrv_web_show_window__deps: ['$QRV'],
  qrv_web_show_window: function (id, show) {
    var w = QRV.windows[id];
    if (w) w.frame.style.display = show ? '' : 'none';
  },

  qrv_web_place_window__deps: ['$QRV'],
  qrv_web_place_window: function (id, x, y, width, height) {
    var w = QRV.windows[id];
    if (!w) return;
    if (!w.main) {
      w.frame.style.left = x + 'px';
      w.frame.style.top = y + 'px';
    }
    if (w.canvas.width !== width || w.canvas.height !== height) {
      w.canvas.width = width;
      w.canvas.height = height;
      w.canvas.style.width = width + 'px';
      w.canvas.style.height = height + 'px';
    }
  },

  qrv_web_present__deps: ['$QRV'],
  qrv_web_present: function (id, x, y, width, height, rgba) {
    var w = QRV.windows[id];
    if (!w) return;
    var pixels = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
    w.context.putImageData(new ImageData(pixels, width, height), x, y);
    if (Module['onPresent']) Module['onPresent'](id);
  },

  qrv_web_display_size: function (width, height) {
    HEAP32[width >> 2] = (typeof screen !== 'undefined' && screen.width) || 1024;
    HEAP32[height >> 2] = (typeof screen !== 'undefined' && screen.height) || 768;
  },

  qrv_web_show_cursor__deps: ['$QRV'],
  qrv_web_show_cursor: function (show) {
    for (var id in QRV.windows) QRV.windows[id].canvas.style.cursor = show ? '' : 'none';
  },

  // Controls are elements over their window's canvas, at the same client
  // coordinates; classes as ControlClass (platform.h) numbers them.
  qrv_web_control_create__deps: ['$QRV', 'malloc', 'free'],
  qrv_web_control_create: function (id, window, cls, x, y, width, height, readOnly) {
    var w = QRV.windows[window];
    if (!w) return;
    var element, input;
    switch (cls) {
      case 0: element = document.createElement('button'); break;
      case 1: element = document.createElement('input'); element.type = 'text'; break;
      case 2: element = document.createElement('textarea'); break;
      case 4:
        element = document.createElement('label');
        input = document.createElement('input');
        input.type = 'checkbox';
        element.appendChild(input);
        element.appendChild(document.createElement('span'));
        break;
      case 5: element = document.createElement('select'); break;
      case 6: element = document.createElement('select'); element.size = 2; break;
      default: element = document.createElement('span'); break;
    }
    element.className = 'qrv-control';
    var s = element.style;
    s.position = 'absolute';
    s.boxSizing = 'border-box';
    s.margin = '0';
    s.left = (w.canvas.offsetLeft + x) + 'px';
    s.top = (w.canvas.offsetTop + y) + 'px';
    s.width = width + 'px';
    if (cls !== 5) s.height = height + 'px';
    s.font = '12px sans-serif';
    var act = function (action, value, text) { QRV.userAction(id, action, value, text || ''); };
    if (cls === 0) element.addEventListener('click', function () { act(0, 0); });
    if (cls === 1 || cls === 2) element.addEventListener('input', function () { act(1, 0, element.value); });
    if (cls === 4) input.addEventListener('click', function (e) { e.preventDefault(); act(0, 0); });
    if (cls === 5 || cls === 6) element.addEventListener('change', function () { act(2, element.selectedIndex); });
    element.addEventListener('focus', function () { act(3, 0); }, true);
    w.canvas.parentNode.appendChild(element);
    QRV.controls[id] = { element: element, input: input, cls: cls };
  },

  qrv_web_control_destroy__deps: ['$QRV'],
  qrv_web_control_destroy: function (id) {
    var c = QRV.controls[id];
    if (!c) return;
    delete QRV.controls[id];
    if (c.element.parentNode) c.element.parentNode.removeChild(c.element);
  },

  qrv_web_control_show__deps: ['$QRV'],
  qrv_web_control_show: function (id, text, readOnly, check) {
    var c = QRV.controls[id];
    if (!c) return;
    var t = UTF8ToString(text);
    if (c.cls === 1 || c.cls === 2) {
      if (c.element.value !== t) c.element.value = t;
      c.element.readOnly = !!readOnly;
    } else if (c.cls === 4) {
      c.element.lastChild.textContent = t;
      c.input.checked = !!check;
    } else if (c.cls !== 5 && c.cls !== 6) {
      c.element.textContent = t;
    }
  },

  qrv_web_control_list__deps: ['$QRV'],
  qrv_web_control_list: function (id, items, selected) {
    var c = QRV.controls[id];
    if (!c) return;
    var list = UTF8ToString(items).split('\n');
    list.pop();
    var e = c.element;
    while (e.options.length > list.length) e.remove(e.options.length - 1);
    list.forEach(function (text, i) {
      if (i < e.options.length) {
        if (e.options[i].text !== text) e.options[i].text = text;
      } else {
        e.add(new Option(text));
      }
    });
    e.selectedIndex = selected;
  },

  qrv_web_control_focus__deps: ['$QRV'],
  qrv_web_control_focus: function (id) {
    var c = QRV.controls[id];
    if (c && document.activeElement !== (c.input || c.element)) (c.input || c.element).focus();
  },

  qrv_web_control_font__deps: ['$QRV'],
  qrv_web_control_font: function (id, family, pixels, bold, italic) {
    var c = QRV.controls[id];
    if (!c) return;
    c.element.style.font = (italic ? 'italic ' : '') + (bold ? 'bold ' : '') + pixels + 'px "'
      + UTF8ToString(family).replace(/"/g, '') + '", sans-serif';
  },

  // The file dialogs. Open: the user uploads a file, which is written into
  // the program's folder; its path is the answer. Save: the user names the
  // file in the program's folder; once the program has written it, the
  // page offers it as a download too. out gets the path (UTF-8).
  qrv_web_file_dialog__deps: ['$QRV', '$Asyncify'],
  qrv_web_file_dialog: function (save, initial, out, outSize) {
    var name = UTF8ToString(initial).replace(/^.*[\\/]/, '');
    return Asyncify.handleSleep(function (wakeUp) {
      var fields = document.createElement('div');
      var input = document.createElement('input');
      if (save) {
        input.type = 'text';
        input.value = name;
      } else {
        input.type = 'file';
      }
      input.id = 'qrv-file';
      fields.appendChild(input);
      QRV.modal = true;
      var answer = function (path) {
        QRV.modal = false;
        if (path === null) {
          wakeUp(0);
          return;
        }
        stringToUTF8(path, out, outSize);
        wakeUp(1);
      };
      var show = Module['qrvDialog'];
      show(save ? 'Save as' : 'Open', save ? 'File name:' : 'Choose a file:', [['OK', 1], ['Cancel', 2]], function (button) {
        var dir = FS.cwd();
        if (button !== 1) return answer(null);
        if (save) {
          var chosen = input.value.replace(/[\\/]/g, '');
          if (!chosen) return answer(null);
          QRV.offerDownload(dir + '/' + chosen);
          return answer(dir + '/' + chosen);
        }
        var file = input.files && input.files[0];
        if (!file) return answer(null);
        file.arrayBuffer().then(function (data) {
          var path = dir + '/' + file.name.replace(/[\\/]/g, '');
          FS.writeFile(path, new Uint8Array(data));
          answer(path);
        }, function () { answer(null); });
      }, fields);
    });
  },

  // Sounds through Web Audio. One context for the page, made on the first
  // sound and resumed by the user's first gesture (browsers start audio
  // only then; until then what plays waits at its start).
  qrv_web_audio_open__deps: ['$QRV', '$Asyncify'],
  qrv_web_audio_open: function (path, data, size, lengthOut) {
    var bytes;
    try {
      bytes = path ? FS.readFile(UTF8ToString(path)) : HEAPU8.slice(data, data + size);
    } catch (e) {
      return 0;
    }
    return Asyncify.handleSleep(function (wakeUp) {
      var context = QRV.audioContext();
      if (!context) return wakeUp(0);
      context.decodeAudioData(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)).then(function (buffer) {
        var id = ++QRV.lastSound;
        QRV.sounds[id] = { buffer: buffer, source: null, mode: 1, offset: 0, to: -1, loop: false };
        HEAPF64[lengthOut >> 3] = buffer.duration * 1000;
        wakeUp(id);
      }, function () { wakeUp(0); });
    });
  },
  // A file with a picture that the browser can decode, as a video: its id,
  // picture size and length in milliseconds; 0 for any other file (it may
  // still play as a sound). Suspends meanwhile.
  qrv_web_video_open__deps: ['$QRV', '$Asyncify'],
  qrv_web_video_open: function (path, sizeOut, lengthOut) {
    var bytes;
    try {
      bytes = FS.readFile(UTF8ToString(path));
    } catch (e) {
      return 0;
    }
    return Asyncify.handleSleep(function (wakeUp) {
      var video = document.createElement('video');
      var url = URL.createObjectURL(new Blob([bytes]));
      var done = false;
      var finish = function (id) {
        if (done) return;
        done = true;
        clearTimeout(timer);
        video.onloadeddata = video.onerror = null;
        if (!id) URL.revokeObjectURL(url);
        wakeUp(id);
      };
      // A file the browser neither loads nor refuses is no video.
      var timer = setTimeout(function () { finish(0); }, 5000);
      video.onerror = function () { finish(0); };
      video.onloadeddata = function () {
        if (!video.videoWidth || !video.videoHeight) return finish(0);
        var id = ++QRV.lastSound;
        video.style.cssText = 'position:absolute;display:none;pointer-events:none;object-fit:fill;'
          + 'margin:0;padding:0;border:0;z-index:100';
        document.body.appendChild(video);
        QRV.sounds[id] = { video: video, url: url, mode: 1, offset: 0, to: -1, loop: false,
          width: video.videoWidth, height: video.videoHeight, place: null };
        HEAP32[sizeOut >> 2] = video.videoWidth;
        HEAP32[(sizeOut >> 2) + 1] = video.videoHeight;
        HEAPF64[lengthOut >> 3] = isFinite(video.duration) ? video.duration * 1000 : 0;
        finish(id);
      };
      video.preload = 'auto';
      video.src = url;
    });
  },
  // Where a video shows: a rectangle of the window's client area (width and
  // height 0: the picture's size).
  qrv_web_video_place__deps: ['$QRV'],
  qrv_web_video_place: function (id, windowId, x, y, width, height) {
    var s = QRV.sounds[id];
    if (!s || !s.video) return;
    s.place = { window: windowId, x: x, y: y, width: width, height: height };
    if (s.mode === 2 || s.mode === 3) QRV.videoShow(s);
  },
  qrv_web_audio_play__deps: ['$QRV'],
  qrv_web_audio_play: function (id, from, to, loop) {
    var s = QRV.sounds[id];
    if (s && s.video) QRV.videoStart(id, s, from, to);
    else if (s) QRV.soundStart(id, s, from, to, !!loop);
  },
  qrv_web_audio_stop__deps: ['$QRV'],
  qrv_web_audio_stop: function (id) {
    var s = QRV.sounds[id];
    if (!s) return;
    if (s.video) return QRV.videoHalt(s, 1);
    s.offset = QRV.soundPosition(s);
    QRV.soundHalt(s);
    s.mode = 1;
  },
  qrv_web_audio_pause__deps: ['$QRV'],
  qrv_web_audio_pause: function (id) {
    var s = QRV.sounds[id];
    if (!s || s.mode !== 2) return;
    if (s.video) return QRV.videoHalt(s, 3);
    s.offset = QRV.soundPosition(s);
    QRV.soundHalt(s);
    s.mode = 3;
  },
  qrv_web_audio_resume__deps: ['$QRV'],
  qrv_web_audio_resume: function (id) {
    var s = QRV.sounds[id];
    if (s && s.mode === 3 && s.video) QRV.videoStart(id, s, s.offset, s.to);
    else if (s && s.mode === 3) QRV.soundStart(id, s, s.offset, s.to, s.loop);
  },
  qrv_web_audio_seek__deps: ['$QRV'],
  qrv_web_audio_seek: function (id, ms) {
    var s = QRV.sounds[id];
    if (!s) return;
    if (s.video) {
      QRV.videoHalt(s, 1);
      s.video.currentTime = Math.max(0, ms) / 1000;
      s.offset = s.video.currentTime * 1000;
      return;
    }
    QRV.soundHalt(s);
    s.offset = Math.max(0, Math.min(ms, s.buffer.duration * 1000));
    s.mode = 1;
  },
  qrv_web_audio_mode__deps: ['$QRV'],
  qrv_web_audio_mode: function (id) {
    var s = QRV.sounds[id];
    return s ? s.mode : 1;
  },
  qrv_web_audio_position__deps: ['$QRV'],
  qrv_web_audio_position: function (id) {
    var s = QRV.sounds[id];
    if (s && s.video) return s.mode === 2 ? s.video.currentTime * 1000 : s.offset;
    return s ? QRV.soundPosition(s) : 0;
  },
  qrv_web_audio_close__deps: ['$QRV'],
  qrv_web_audio_close: function (id) {
    var s = QRV.sounds[id];
    if (!s) return;
    if (s.video) {
      s.mode = 1;
      s.video.pause();
      s.video.remove();
      URL.revokeObjectURL(s.url);
      delete QRV.sounds[id];
      return;
    }
    QRV.soundHalt(s);
    delete QRV.sounds[id];
  },

  // The colour chooser: <input type=color> starting at the colour
  // (COLORREF: red in the low byte); the chosen COLORREF, or -1.
  qrv_web_color_dialog__deps: ['$QRV', '$Asyncify'],
  qrv_web_color_dialog: function (color) {
    var hex = function (v) { return ('0' + v.toString(16)).slice(-2); };
    return Asyncify.handleSleep(function (wakeUp) {
      var fields = document.createElement('div');
      var input = document.createElement('input');
      input.type = 'color';
      input.id = 'qrv-color';
      input.value = '#' + hex(color & 255) + hex((color >> 8) & 255) + hex((color >> 16) & 255);
      fields.appendChild(input);
      QRV.modal = true;
      Module['qrvDialog']('Color', 'Choose a colour:', [['OK', 1], ['Cancel', 2]], function (button) {
        QRV.modal = false;
        if (button !== 1) return wakeUp(-1);
        var v = parseInt(input.value.slice(1), 16);
        wakeUp(((v >> 16) & 255) | (v & 0xFF00) | ((v & 255) << 16));
      }, fields);
    });
  },

  // An in-page modal box with the buttons of the style; the answer is the
  // button's ID_ value. The page's qrvDialog (index.html) draws it.
  qrv_web_message_box__deps: ['$QRV', '$Asyncify'],
  qrv_web_message_box: function (text, caption, style) {
    var message = UTF8ToString(text), title = UTF8ToString(caption);
    return Asyncify.handleSleep(function (wakeUp) {
      var kinds = [[['OK', 1]], [['OK', 1], ['Cancel', 2]], [['Abort', 3], ['Retry', 4], ['Ignore', 5]],
        [['Yes', 6], ['No', 7], ['Cancel', 2]], [['Yes', 6], ['No', 7]], [['Retry', 4], ['Cancel', 2]]];
      var buttons = kinds[style & 0xF] || kinds[0];
      QRV.modal = true;
      var show = Module['qrvDialog'] || function (t, m, b, done) { done(window.confirm(t + '\n\n' + m) ? b[0][1] : b[b.length - 1][1]); };
      show(title, message, buttons, function (answer) {
        QRV.modal = false;
        wakeUp(answer);
      });
    });
  },
});

// Script of the chat pages. The program writes lines by calling the functions
// below; the page talks back only through links (the program refuses every
// link navigation and reads its address). Every function may be called again
// at any time, also after the page's load scripts ran once more.
(function () {
  'use strict';

  var MAX_LINES = 500;
  var state = { command: '', shown: true };

  function lines() {
    return document.getElementById('lines');
  }

  function nearBottom() {
    var doc = document.scrollingElement || document.documentElement;
    return doc.scrollHeight - doc.scrollTop - doc.clientHeight < 40;
  }

  // Lines are added in batches, once per frame: a burst of lines costs one
  // layout, not one per line.
  var pending = [];
  var flushScheduled = false;

  function flush() {
    flushScheduled = false;
    var box = lines();
    if (!box || pending.length === 0) {
      return;
    }
    var stick = nearBottom();
    var batch = document.createDocumentFragment();
    pending.splice(0, Math.max(0, pending.length - MAX_LINES));
    pending.forEach(function (item) {
      var line = document.createElement('div');
      line.className = item.kind ? 'line ' + item.kind : 'line';
      // The program builds every line from its own templates; chat content in
      // it has passed the program's allow-list sanitizer.
      line.innerHTML = item.html;
      batch.appendChild(line);
    });
    pending = [];
    box.appendChild(batch);
    var extra = box.childElementCount - MAX_LINES;
    while (extra-- > 0) {
      box.removeChild(box.firstElementChild);
    }
    if (stick) {
      var doc = document.scrollingElement || document.documentElement;
      doc.scrollTop = doc.scrollHeight;
    }
  }

  function addLine(html, kind) {
    pending.push({ html: String(html), kind: kind });
    if (!flushScheduled) {
      flushScheduled = true;
      // A hidden page gets no animation frames; the timer covers it.
      window.requestAnimationFrame(flush);
      window.setTimeout(flush, 50);
    }
  }

  function switchLink() {
    var link = document.getElementById('sub-switch');
    if (!link) {
      return;
    }
    if (!state.command) {
      link.hidden = true;
      return;
    }
    link.hidden = false;
    // The switch asks for the other state.
    link.setAttribute('href', state.command + '://' + (state.shown ? 'false' : 'true'));
    link.textContent = state.shown ? link.getAttribute('data-hide') : link.getAttribute('data-show');
  }

  function setShown(shown) {
    state.shown = !!shown;
    document.documentElement.classList.toggle('sub-hidden', !state.shown);
    switchLink();
  }

  window.append = function (html) {
    addLine(html, '');
  };
  // A line of the sub-screen above; shown here while that sub-screen is hidden.
  window.appendSub = function (html) {
    addLine(html, 'sub');
  };
  window.setUpPublicWindows = function () {
    state.command = 'publicwindowssitchshowall';
    switchLink();
  };
  window.setDownSelftWindows = function () {
    state.command = 'selfwindowssitchshowall';
    switchLink();
  };
  window.initPublicChatStatus = setShown;
  window.initPrivateChatStatus = setShown;

  document.addEventListener('DOMContentLoaded', function () {
    var link = document.getElementById('sub-switch');
    if (link) {
      // The navigation itself is refused; the program stores the choice and
      // runs the load scripts again. Follow the click here as well.
      link.addEventListener('click', function () {
        window.setTimeout(function () { setShown(!state.shown); }, 0);
      });
    }
    switchLink();
  });
})();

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

  function scroller() {
    return document.scrollingElement || document.documentElement;
  }

  function nearBottom() {
    var doc = scroller();
    return doc.scrollHeight - doc.scrollTop - doc.clientHeight < 40;
  }

  // The pane follows the newest line until the user scrolls up to read, and
  // again once the user is back at the bottom. Only the user's scrolling
  // changes this; the page's own scrolling (expectedTop) and lines growing
  // (pictures loading) do not.
  var pinned = true;
  var expectedTop = -1;

  function scrollTo(top) {
    var doc = scroller();
    doc.scrollTop = top;
    expectedTop = doc.scrollTop;
  }

  function toBottom() {
    scrollTo(scroller().scrollHeight);
  }

  window.addEventListener('scroll', function () {
    if (Math.abs(scroller().scrollTop - expectedTop) < 2) {
      return;
    }
    expectedTop = -1;
    pinned = nearBottom();
  }, { passive: true });

  // The page is laid out before its view is on screen; once it has its
  // size, and whenever that changes, a pinned pane shows its newest line.
  window.addEventListener('resize', function () {
    if (pinned) {
      toBottom();
    }
  });

  // A picture that loads makes its line taller after it was placed.
  document.addEventListener('load', function (event) {
    if (pinned && event.target && event.target.tagName === 'IMG') {
      toBottom();
    }
  }, true);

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
    var batch = document.createDocumentFragment();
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
    if (extra <= 0) {
      if (pinned) {
        toBottom();
      }
      return;
    }
    // The oldest lines go. A user reading above keeps the same lines in
    // view: the first line kept is put back where it was.
    var keep = box.children[extra];
    var before = keep.getBoundingClientRect().top;
    while (extra-- > 0) {
      box.removeChild(box.firstElementChild);
    }
    if (pinned) {
      toBottom();
    } else {
      scrollTo(scroller().scrollTop + keep.getBoundingClientRect().top - before);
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

// Script of the chat pages. The program writes lines by calling the functions
// below; the page talks back only through links (the program refuses every
// link navigation and reads its address). Every function may be called again
// at any time, also after the page's load scripts ran once more.
(function () {
  'use strict';

  // The pane keeps at most MAX_LINES lines. The oldest go TRIM_LINES at a
  // time: every line kept moves up when they go, and the page lays out and
  // paints all of them again then, so that happens once per TRIM_LINES lines
  // rather than on every frame.
  var MAX_LINES = 500;
  var TRIM_LINES = 100;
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

  // While the pane follows, lines out of view are neither laid out nor
  // painted (chat.css); a reader who scrolls up gets them all laid out, and
  // the line at the top of the view stays where it is meanwhile.
  document.documentElement.classList.add('following');

  function topLine() {
    var box = lines();
    for (var line = box ? box.firstElementChild : null; line; line = line.nextElementSibling) {
      if (line.getBoundingClientRect().bottom > 0) {
        return line;
      }
    }
    return null;
  }

  function setPinned(value) {
    if (value === pinned) {
      return;
    }
    pinned = value;
    if (pinned) {
      document.documentElement.classList.add('following');
      return;
    }
    var anchor = topLine();
    var before = anchor ? anchor.getBoundingClientRect().top : 0;
    document.documentElement.classList.remove('following');
    var moved = anchor ? anchor.getBoundingClientRect().top - before : 0;
    if (moved) {
      scrollTo(scroller().scrollTop + moved);
    }
  }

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
    setPinned(nearBottom());
  }, { passive: true });

  // The page is laid out before its view is on screen; once it has its
  // size, and whenever that changes, a pinned pane shows its newest line.
  window.addEventListener('resize', function () {
    if (pinned) {
      toBottom();
    }
  });

  // Lines added and pictures loading make the lines taller. The observer is
  // told once a frame, after that frame's layout, so a pinned pane goes to
  // the bottom without laying out again, however many lines and pictures
  // came in the frame.
  var watched = null;

  function watchLines() {
    var box = lines();
    if (!box || box === watched || !window.ResizeObserver) {
      return;
    }
    watched = box;
    new window.ResizeObserver(function () {
      if (pinned) {
        toBottom();
      }
    }).observe(box);
  }

  // Lines are added in batches, once per frame: a burst of lines costs one
  // parse and one layout, not one per line. Every frame that adds lines
  // costs the page a few milliseconds whatever their number, and the
  // renderer keeps the high-water mark of the memory those frames churn
  // through, so a batch goes in at least BUSY_GAP_MS after the one before:
  // a busy pane takes its lines at most about fourteen times a second, in
  // larger batches, even when they come one or two per frame. A line after
  // a quiet spell still goes in on the next frame.
  var BUSY_GAP_MS = 70;
  var pending = [];
  var flushScheduled = false;
  var flushTurn = 0;
  var lastFlushAt = -Infinity;

  function lineHtml(item) {
    // The program builds every line from its own templates; chat content in
    // it has passed the program's allow-list sanitizer, which closes every
    // element it opens, so the lines can be parsed as one text.
    return (item.kind ? '<div class="line ' + item.kind + '">' : '<div class="line">') + item.html + '</div>';
  }

  function insertLines(box, items) {
    var before = box.childElementCount;
    box.insertAdjacentHTML('beforeend', items.map(lineHtml).join(''));
    if (box.childElementCount - before === items.length) {
      return;
    }
    // A line that did not parse on its own: each line by itself instead.
    while (box.childElementCount > before) {
      box.removeChild(box.lastElementChild);
    }
    items.forEach(function (item) {
      var line = document.createElement('div');
      line.className = item.kind ? 'line ' + item.kind : 'line';
      line.innerHTML = item.html;
      box.appendChild(line);
    });
  }

  function flush() {
    flushScheduled = false;
    var box = lines();
    if (!box || pending.length === 0) {
      return;
    }
    watchLines();
    var items = pending;
    pending = [];
    lastFlushAt = window.performance.now();
    var count = box.childElementCount + items.length;
    var extra = count > MAX_LINES ? count - (MAX_LINES - TRIM_LINES) : 0;
    // A user reading above keeps the same lines in view when the oldest go:
    // how far the first line kept moves up is read before anything changes,
    // while the last frame's layout still holds.
    var shift = 0;
    if (!pinned && extra > 0 && extra < box.childElementCount) {
      shift = box.children[extra].offsetTop - box.firstElementChild.offsetTop;
    }
    insertLines(box, items);
    if (extra > 0) {
      var gone = document.createRange();
      gone.setStartBefore(box.firstElementChild);
      gone.setEndBefore(box.children[extra]);
      gone.deleteContents();
    }
    if (shift > 0) {
      scrollTo(scroller().scrollTop - shift);
    } else if (pinned && !watched) {
      toBottom(); // no observer in this engine
    }
  }

  function flushOnNextFrame(turn) {
    window.requestAnimationFrame(flush);
    // A hidden page gets no animation frames; the timer covers it. It
    // flushes only the batch it was set for, and only when no frame came
    // for it: lines put in between frames would make the next frame's
    // scroll event lay the page out once more before the frame does.
    window.setTimeout(function () {
      if (flushScheduled && turn === flushTurn) {
        flush();
      }
    }, 50);
  }

  function addLine(html, kind) {
    pending.push({ html: String(html), kind: kind });
    if (!flushScheduled) {
      flushScheduled = true;
      var turn = ++flushTurn;
      var wait = lastFlushAt + BUSY_GAP_MS - window.performance.now();
      if (wait <= 0) {
        flushOnNextFrame(turn);
        return;
      }
      window.setTimeout(function () {
        if (flushScheduled && turn === flushTurn) {
          flushOnNextFrame(turn);
        }
      }, wait);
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
    watchLines();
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

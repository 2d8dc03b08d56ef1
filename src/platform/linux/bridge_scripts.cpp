/*
 * Builds the two document-start scripts of the page bridge, each with the key spliced in as a JSON
 * string literal. The page world keeps pending calls keyed by a counting id and sends each call as
 * a varrow-call event. The bridge world forwards those event details to the native handler and
 * dispatches answers and events back as varrow-answer and varrow-event events. The page world then
 * resolves the matching call or hands the event to its listeners.
 */
#include "platform/linux/bridge_scripts.h"

#include "core/json_text.h"

namespace vb::platform {
namespace {

// Quoting through the JSON writer turns any key into a valid script string literal. Only the first
// __KEY__ is replaced, and each script holds exactly one.
std::string with_key(const char* script, const std::string& key) {
  std::string quoted;
  append_json_string(quoted, key);
  std::string out = script;
  const std::string mark = "__KEY__";
  out.replace(out.find(mark), mark.size(), quoted);
  return out;
}

// window.__VARROW__: core.invoke(name, args) -> Promise, event.listen(name, handler).
constexpr const char* kPageWorld = R"JS((() => {
  const KEY = __KEY__;
  let b = window.__varrowBridge;
  if (!b) {
    const pending = new Map();
    const listeners = new Map();
    let next = 1;
    const send = (cmd, args) => new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      window.dispatchEvent(new CustomEvent('varrow-call', {
        detail: JSON.stringify({ key: KEY, id, cmd: String(cmd), args: args == null ? {} : args }),
      }));
    });
    const listen = (name, handler) => {
      name = String(name);
      if (!listeners.has(name)) listeners.set(name, new Set());
      listeners.get(name).add(handler);
      const unlisten = () => listeners.get(name).delete(handler);
      return send('event.listen', { event: name }).then(() => unlisten, (e) => { unlisten(); throw e; });
    };
    b = {
      api: Object.freeze({
        core: Object.freeze({ invoke: (cmd, args) => send(cmd, args) }),
        event: Object.freeze({ listen }),
      }),
      onAnswer(e) {
        const m = JSON.parse(e.detail);
        const p = pending.get(m.id);
        if (!p) return;
        pending.delete(m.id);
        if (m.ok) p.resolve(m.value); else p.reject(m.error);
      },
      onEvent(e) {
        const m = JSON.parse(e.detail);
        for (const h of [...(listeners.get(m.event) || [])]) {
          try { h({ event: m.event, payload: m.payload }); } catch (err) { setTimeout(() => { throw err; }); }
        }
      },
    };
    Object.defineProperty(window, '__varrowBridge', { value: b });
    Object.defineProperty(window, '__VARROW__', { value: b.api, enumerable: true });
  }
  window.removeEventListener('varrow-answer', b.onAnswer);
  window.removeEventListener('varrow-event', b.onEvent);
  window.addEventListener('varrow-answer', b.onAnswer);
  window.addEventListener('varrow-event', b.onEvent);
})();)JS";

// Forwards calls to the native handler, hands answers and events back, and turns a press on
// an element marked data-varrow-drag-region into a window drag (a double press: maximise).
constexpr const char* kBridgeWorldScript = R"JS((() => {
  const KEY = __KEY__;
  const post = (text) => window.webkit.messageHandlers.varrow.postMessage(text);
  const w = window;
  if (w.__vbOnCall) w.removeEventListener('varrow-call', w.__vbOnCall);
  if (w.__vbOnDown) w.removeEventListener('mousedown', w.__vbOnDown, true);
  w.__vbOnCall = (e) => { if (typeof e.detail === 'string') post(e.detail); };
  w.__vbOnDown = (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.hasAttribute('data-varrow-drag-region')) return;
    const cmd = e.detail === 2 ? 'window.internal_toggle_maximize' : 'window.start_dragging';
    post(JSON.stringify({ key: KEY, id: 0, cmd, args: {} }));
  };
  w.addEventListener('varrow-call', w.__vbOnCall);
  w.addEventListener('mousedown', w.__vbOnDown, true);
  w.__vbAnswer = (text) => w.dispatchEvent(new CustomEvent('varrow-answer', { detail: text }));
  w.__vbEvent = (text) => w.dispatchEvent(new CustomEvent('varrow-event', { detail: text }));
})();)JS";

}  // namespace

// In the page world, ids start at 1, so drag-region messages sent with id 0 never match a pending
// call. listen adds the handler before the native side confirms it and removes it again on
// rejection. A listener that throws is rethrown from a timer, so the other listeners still run.
std::string page_world_bridge_script(const std::string& key) {
  return with_key(kPageWorld, key);
}
// The bridge world keeps its listeners on window, so a rerun can remove the old ones before adding
// new ones. A double press (detail 2) on a drag region toggles maximise instead of starting a
// drag.
std::string bridge_world_script(const std::string& key) {
  return with_key(kBridgeWorldScript, key);
}

}  // namespace vb::platform

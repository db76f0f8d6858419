// The crew's command grammar on the page: whether typed words are a whole phrase of it, and phrases
// that begin with them (for the suggestions). The grammar is rules of slots; a slot is one of a few
// word sequences or a sub-rule, and may be optional. Only top-level rules (id > 0) start a phrase.
'use strict';

class CommandGrammar {
  constructor(json) {
    this.rules = new Map(json.rules.map(r => [r.name, r]));
    this.top = json.rules.filter(r => r.id > 0);
  }

  static words(text) { return text.toLowerCase().trim().split(/\s+/).filter(w => w); }

  // Paths through the grammar that match `typed` word for word (the last one as a beginning when
  // `partialLast`), extended to whole phrases when `extend`; at most `limit` of them.
  paths(typed, { partialLast = false, extend = true, limit = 8 } = {}) {
    const found = [];
    const walk = (todo, i, out) => {
      if (found.length >= limit) return;
      if (todo.length === 0) {
        if (i >= typed.length) found.push(out.join(' '));
        return;
      }
      if (!extend && i >= typed.length && todo.some(t => t.word)) return;
      const [item, ...rest] = todo;
      if (item.word !== undefined) {
        if (i < typed.length) {
          const want = typed[i];
          const last = partialLast && i === typed.length - 1;
          if (last ? !item.word.startsWith(want) : item.word !== want) return;
        } else if (!extend) {
          return;
        }
        walk(rest, i + 1, out.concat(item.word));
        return;
      }
      const slot = item.slot;
      if (slot.ref) {
        const rule = this.rules.get(slot.ref);
        if (rule) walk(rule.body.map(s => ({ slot: s })).concat(rest), i, out);
      } else {
        for (const phrase of slot.phrases)
          walk(phrase.split(' ').map(w => ({ word: w })).concat(rest), i, out);
      }
      if (slot.optional) walk(rest, i, out);
    };
    for (const rule of this.top) walk(rule.body.map(s => ({ slot: s })), 0, []);
    return found;
  }

  isPhrase(text) {
    const typed = CommandGrammar.words(text);
    return typed.length > 0 && this.paths(typed, { extend: false, limit: 1 }).length > 0;
  }

  suggest(text, limit = 8) {
    const typed = CommandGrammar.words(text);
    if (typed.length === 0) return [];
    return [...new Set(this.paths(typed, { partialLast: !/\s$/.test(text), limit: limit * 4 }))].slice(0, limit);
  }
}

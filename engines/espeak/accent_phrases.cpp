// SPDX-License-Identifier: GPL-3.0-or-later
#include "accent_phrases.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace accent_phrases {

namespace {

// UTF-8 code points, as (start, length) pairs.
std::vector<std::string_view> characters(std::string_view text)
{
    std::vector<std::string_view> out;
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
        length = std::min(length, text.size() - i);
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

bool isKatakana(std::string_view character)
{
    // U+30A1..U+30FC, three bytes each: E3 82 A1 .. E3 83 BC.
    if (character.size() != 3 || static_cast<unsigned char>(character[0]) != 0xe3)
        return false;
    const unsigned code = (static_cast<unsigned char>(character[1]) & 0x3fu) << 6 | (static_cast<unsigned char>(character[2]) & 0x3fu);
    return code >= 0xa1 && code <= 0xfc && code != 0xfb; // ・ is a mark, not a kana
}

bool isSmall(std::string_view character)
{
    static constexpr std::string_view small[] = {"ャ", "ュ", "ョ", "ァ", "ィ", "ゥ", "ェ", "ォ", "ヮ"};
    return std::find(std::begin(small), std::end(small), character) != std::end(small);
}

// ン, ッ, ー and the second half of a long vowel cannot carry the fall; a
// nucleus that lands on one moves to the mora before. IPADIC writes the
// long e as it is spelt: the イ of レイ.
bool isSpecial(const std::string& mora) { return mora == "ン" || mora == "ッ" || mora == "ー"; }

bool endsIn(const std::string& mora, std::string_view kana)
{
    const std::vector<std::string_view> last = characters(mora);
    return !last.empty() && kana.find(last.back()) != std::string_view::npos;
}

bool isSpecialAfter(const std::vector<std::string>& moras, size_t i)
{
    if (isSpecial(moras[i]))
        return true;
    if (i == 0)
        return false;
    // A long o or u reaches this point written with ー: the rules and the
    // reading draw out ウ. A ウ left is a vowel of its own (思う, 湖).
    return moras[i] == "イ" && endsIn(moras[i - 1], "エケセテネヘメレゲゼデベペェ");
}

bool spokenAsKana(std::string_view spoken)
{
    if (spoken.empty())
        return false;
    for (const std::string_view c : characters(spoken))
        if (!isKatakana(c))
            return false;
    return true;
}

// The rule of an attached word's chain field for the word before it:
// "動詞%F2@1/名詞%F1" after a 名詞 gives {'1', 0}. {0, 0} when none fits.
struct Rule {
    char kind = 0;
    int shift = 0;
};
Rule attachRule(const std::string& chain, const std::string& before)
{
    size_t at = 0;
    while (at < chain.size()) {
        size_t end = chain.find('/', at);
        if (end == std::string::npos)
            end = chain.size();
        const std::string_view entry(chain.data() + at, end - at);
        const size_t mark = entry.find("%F");
        if (mark != std::string_view::npos && entry.substr(0, mark) == before && mark + 2 < entry.size()) {
            Rule rule{entry[mark + 2], 0};
            if (const size_t shift = entry.find('@', mark); shift != std::string_view::npos)
                rule.shift = std::atoi(std::string(entry.substr(shift + 1)).c_str());
            return rule;
        }
        at = end + 1;
    }
    return {};
}

bool hasAttachRules(const std::string& chain) { return chain.find("%F") != std::string::npos; }

// Forms a verb's fall moves back in: 食べる タベ＼ル, 食べた タ＼ベタ.
bool isPastOrTe(const std::string& spoken)
{
    static constexpr std::string_view forms[] = {"タ", "ダ", "テ", "デ", "タラ", "ダラ", "タリ", "ダリ", "テモ", "デモ", "バ"};
    return std::find(std::begin(forms), std::end(forms), spoken) != std::end(forms);
}

struct Builder {
    std::vector<Phrase> out;
    bool open = false;      // the last phrase can take attached words
    std::string lastPos;    // of the last word in it
    std::string lastPos1;
    bool prefix = false;    // the last word was a prefix (お, ご)
    // An accented noun took する: its fall stands, whatever follows
    // (料理します リョ＼ーリシマス, where 勉強します ベンキョーシマ＼ス).
    bool nounFallStands = false;

    Phrase& current() { return out.back(); }
    int morasSoFar() { return static_cast<int>(current().moras.size()); }

    void start(std::vector<std::string> moras, int nucleus)
    {
        out.push_back({std::move(moras), nucleus, {}});
        open = true;
        nounFallStands = false;
    }
    void append(std::vector<std::string> moras, int nucleus)
    {
        current().nucleus = nucleus;
        current().moras.insert(current().moras.end(), moras.begin(), moras.end());
    }

    // A particle or an auxiliary after the phrase so far.
    void attach(const Word& word, std::vector<std::string> moras, int own)
    {
        const int accent = current().nucleus, before = morasSoFar();
        if (nounFallStands) {
            append(std::move(moras), accent);
            return;
        }
        const Rule rule = attachRule(word.chain, lastPos);
        int nucleus = accent;
        switch (rule.kind) {
        case '2':
            if (lastPos == "動詞")
                // A verb keeps a flat past or te form flat (行った イッタ), and an
                // accented one falls a mora earlier (帰った カ＼エッタ).
                nucleus = accent == 0 ? 0 : std::clamp(before - 1, 1, accent);
            else
                nucleus = accent == 0 ? before + rule.shift : accent;
            break;
        case '3': nucleus = accent == 0 ? 0 : before + rule.shift; break;
        case '4': nucleus = before + rule.shift; break;
        case '5': nucleus = 0; break;
        default:
            if (lastPos == "動詞" && accent != 0 && isPastOrTe(word.spoken))
                nucleus = std::clamp(before - 1, 1, accent);
            else if (accent == 0 && own > 0 && word.pos == "助動詞")
                // An auxiliary keeps its own fall after a flat word: 学生でした
                // ガクセーデ＼シタ.
                nucleus = before + own;
            break;
        }
        append(std::move(moras), nucleus);
    }

    // A noun after a noun: one compound, whose fall the latter's chain
    // rule places.
    void compound(const Word& word, std::vector<std::string> moras, int own)
    {
        const int accent = current().nucleus, before = morasSoFar();
        const int length = static_cast<int>(moras.size());
        char rule = word.chain.size() == 2 && word.chain[0] == 'C' ? word.chain[1] : '\0';
        if (!rule)
            rule = length <= 2 ? '3' : '2';
        int nucleus = accent;
        switch (rule) {
        case '1': nucleus = own == 0 ? 0 : before + own; break;
        case '2': nucleus = before + 1; break;
        case '3': nucleus = before; break;
        case '4': nucleus = 0; break;
        default: break; // C5: the former's fall stands
        }
        append(std::move(moras), nucleus);
    }
};

} // namespace

std::vector<std::string> moras(std::string_view katakana)
{
    std::vector<std::string> out;
    for (const std::string_view c : characters(katakana)) {
        if (isSmall(c) && !out.empty())
            out.back() += c;
        else
            out.emplace_back(c);
    }
    return out;
}

int countedNucleus(std::string_view reading)
{
    // The カラ of a range keeps the fall of the number before it: ジュ＼ージカラ.
    if (reading.ends_with("カラ") && reading.size() > std::string_view("カラ").size())
        reading.remove_suffix(std::string_view("カラ").size());
    // Counters after which the fall is on the number's last mora: 三本
    // サ＼ンボン, 五人 ゴ＼ニン, 十分 ジュ＼ップン, 三時 サ＼ンジ. Others (年,
    // 日, the native つ) differ from number to number and are left flat.
    static constexpr std::string_view counters[] = {
        "ニン", "カイ", "ガイ", "ホン", "ボン", "ポン", "マイ", "サツ", "ヒキ", "ビキ", "ピキ", "ハイ", "バイ", "パイ",
        "ダイ", "ケン", "ゲン", "エン", "フン", "プン", "ビョー", "ジ", "ド", "コ", "ソク", "ゾク", "ドル", "ユーロ",
    };
    for (const std::string_view counter : counters)
        if (reading.ends_with(counter) && reading.size() > counter.size())
            return static_cast<int>(moras(reading).size() - moras(counter).size());
    // Months fall on the number's last syllable: サ＼ンガツ, ジューニ＼ガツ,
    // and on イ of イチ, ロ of ロク, シ of シチ, ハ of ハチ: イ＼チガツ,
    // ジューイ＼チガツ.
    if (reading.ends_with("ガツ") && reading.size() > std::string_view("ガツ").size()) {
        const std::vector<std::string> number = moras(reading.substr(0, reading.size() - std::string_view("ガツ").size()));
        const bool twoMoraDigit = number.size() >= 2 && (number.back() == "チ" || number.back() == "ク");
        return static_cast<int>(number.size()) - (twoMoraDigit ? 1 : 0);
    }
    // Days from the 11th on, said with ニチ, fall on the number's last mora
    // (ニジューゴ＼ニチ); the native words (フツカ, ツイタチ) stay flat.
    if (reading.ends_with("ニチ") && moras(reading).size() >= 5)
        return static_cast<int>(moras(reading).size()) - 2;
    // People: ヒト＼リ, フタリ＼.
    if (reading == "ヒトリ")
        return 2;
    if (reading == "フタリ")
        return 3;
    return 0;
}

std::vector<Phrase> phrases(const std::vector<Word>& words)
{
    Builder b;
    for (const Word& word : words) {
        if (word.pos == "記号" || !spokenAsKana(word.spoken)) {
            if (b.out.empty())
                b.out.push_back({});
            b.current().after += word.spoken;
            b.open = false;
            b.prefix = false;
            continue;
        }
        std::vector<std::string> ms = moras(word.spoken);
        const int own = word.nucleus > 0 && word.nucleus <= static_cast<int>(ms.size()) ? word.nucleus : 0;
        // する after a noun makes one verb of it: 勉強した ベンキョーシタ.
        const bool light = word.pos == "動詞" && word.base == "する" && b.lastPos == "名詞";
        // A conjunction right after a word, with no pause between, is a
        // particle MeCab saw without the word before it (10分で: で alone).
        const bool conjunction = word.pos == "接続詞" && b.open;
        // A verb suffix (れる, られる, せる) belongs to the verb before it: 笑われた.
        const bool verbSuffix = word.pos == "動詞" && word.pos1 == "接尾" && b.lastPos == "動詞";
        const bool attached = word.pos == "助詞" || word.pos == "助動詞" || hasAttachRules(word.chain) || light || conjunction || verbSuffix;
        const bool suffix = word.pos1 == "接尾";
        // A compound of plain nouns is one phrase, but a long noun after a
        // long phrase starts its own, as a reader breathes.
        const bool joinable = b.open && !b.out.empty() && b.current().after.empty();
        // Two numbers with their counters in a row (3月25日) are two phrases.
        const bool twoNumbers = word.pos1 == "数" && b.lastPos1 == "数";
        const bool compoundNoun = joinable && word.pos == "名詞" && b.lastPos == "名詞" && !twoNumbers
            && (suffix || b.morasSoFar() < 6 || ms.size() < 3);
        if (joinable && b.prefix) {
            // お茶, ご飯: the noun's own fall, moved by the prefix.
            const int before = b.morasSoFar();
            b.append(std::move(ms), own == 0 ? 0 : before + own);
        } else if (joinable && attached) {
            const bool accentedNoun = light && b.current().nucleus > 0;
            b.attach(word, std::move(ms), own);
            b.nounFallStands = b.nounFallStands || accentedNoun;
        } else if (compoundNoun) {
            b.compound(word, std::move(ms), own);
        } else {
            // A particle with no word before it to lean on has no fall of its own.
            b.start(std::move(ms), attached ? 0 : own);
        }
        b.lastPos = word.pos;
        b.lastPos1 = word.pos1;
        b.prefix = word.pos == "接頭詞";
    }
    for (Phrase& phrase : b.out) {
        if (phrase.nucleus > static_cast<int>(phrase.moras.size()))
            phrase.nucleus = static_cast<int>(phrase.moras.size());
        while (phrase.nucleus > 1 && isSpecialAfter(phrase.moras, static_cast<size_t>(phrase.nucleus - 1)))
            --phrase.nucleus;
    }
    return b.out;
}

std::string marked(const std::vector<Phrase>& phrases)
{
    std::string out;
    for (const Phrase& phrase : phrases) {
        if (!phrase.moras.empty() && !out.empty() && out.back() != ' ')
            out += ' ';
        for (size_t i = 0; i < phrase.moras.size(); ++i) {
            out += phrase.moras[i];
            if (static_cast<int>(i) + 1 == phrase.nucleus)
                out += "＼";
        }
        out += phrase.after;
    }
    return out;
}

namespace {
// The tones, in semitones above the speaker's base. The first phrase's
// high sits a fifth above the base; each phrase after a fall starts lower
// (downstep), and every phrase sinks by its length (declination), down to
// a floor that still tells high from low. A fall's size follows the
// phrase's height: large at a sentence's start, smaller as the voice sinks.
constexpr double firstHigh = 7.0, downstep = 1.2, declinationPerMora = 0.12, lowestHigh = 2.5;
constexpr double smallestFall = 3.0, fallShare = 0.6, flatEnd = -1.5, accentedEnd = -1.0;

constexpr double questionRise = 4.0;

bool isQuestion(const std::string& after) { return after.find("？") != std::string::npos || after.find('?') != std::string::npos; }

bool endsSentence(const std::string& after)
{
    for (const std::string_view mark : {"。", "！", "？", "!", "?", ".", "\n"})
        if (after.find(mark) != std::string::npos)
            return true;
    return false;
}

// The high the phrase after `phrase` starts at, from this one's.
double nextHigh(const Phrase& phrase, double high)
{
    if (endsSentence(phrase.after))
        return firstHigh;
    if (phrase.moras.empty())
        return high;
    const double lower = declinationPerMora * static_cast<double>(phrase.moras.size()) + (phrase.nucleus > 0 ? downstep : 0);
    return std::max(lowestHigh, high - lower);
}
} // namespace

std::vector<std::vector<double>> semitones(const std::vector<Phrase>& phrases)
{
    std::vector<std::vector<double>> out;
    double high = phrases.empty() ? firstHigh : std::clamp(firstHigh - phrases[0].lowered, lowestHigh, firstHigh);
    for (size_t p = 0; p < phrases.size(); ++p) {
        const Phrase& phrase = phrases[p];
        const size_t count = phrase.moras.size();
        std::vector<double> tones(count);
        const double fall = smallestFall + fallShare * (high - lowestHigh);
        const double low = high - fall;
        for (size_t i = 0; i < count; ++i) {
            const int mora = static_cast<int>(i) + 1;
            if (phrase.nucleus == 1)
                tones[i] = mora == 1 ? high : low;
            else if (mora == 1)
                // The rise from a phrase's first mora is smaller when the second
                // mora is ン, ッ or ー, which lengthen the first syllable.
                tones[i] = high - fall * (count > 1 && isSpecialAfter(phrase.moras, 1) ? 0.25 : 0.5);
            else if (phrase.nucleus == 0 || mora <= phrase.nucleus)
                tones[i] = high;
            else
                tones[i] = low;
        }
        // A sentence sinks at its end; a flat phrase only a little, or it
        // would sound as if it fell after its second last mora.
        const bool last = endsSentence(phrase.after) || p + 1 == phrases.size();
        if (isQuestion(phrase.after) && count > 0)
            // A question rises on its last mora, from wherever the phrase was.
            tones[count - 1] = (count > 1 ? tones[count - 2] : tones[0]) + questionRise;
        else if (last && count > 1 && phrase.nucleus != static_cast<int>(count))
            tones[count - 1] += phrase.nucleus == 0 ? flatEnd : accentedEnd;
        out.push_back(std::move(tones));
        high = nextHigh(phrase, high);
    }
    return out;
}

double loweredAfter(const std::vector<Phrase>& phrases)
{
    double high = phrases.empty() ? firstHigh : std::clamp(firstHigh - phrases[0].lowered, lowestHigh, firstHigh);
    for (const Phrase& phrase : phrases)
        high = nextHigh(phrase, high);
    return firstHigh - high;
}

namespace {
// A mora's place in the whole run, to look at its neighbours across phrases.
struct Place {
    size_t phrase, mora;
};

bool startsVoiceless(const std::string& mora)
{
    static constexpr std::string_view voiceless[] = {"カ", "キ", "ク", "ケ", "コ", "サ", "シ", "ス", "セ", "ソ", "タ", "チ", "ツ",
                                                     "テ", "ト", "ハ", "ヒ", "フ", "ヘ", "ホ", "パ", "ピ", "プ", "ペ", "ポ"};
    const std::vector<std::string_view> first = characters(mora);
    return !first.empty() && std::find(std::begin(voiceless), std::end(voiceless), first[0]) != std::end(voiceless);
}

bool startsWithP(const std::string& mora)
{
    const std::vector<std::string_view> first = characters(mora);
    return !first.empty() && std::string_view("パピプペポ").find(first[0]) != std::string_view::npos;
}

// The consonant of a mora whose vowel, i or u, Tokyo speech devoices
// between voiceless consonants, in espeak-ng's Japanese phonemes; empty
// for any other mora. A fricative is drawn out (:), as it keeps the mora's
// time where the vowel is lost.
std::string_view devoicedConsonant(const std::string& mora)
{
    static constexpr std::pair<std::string_view, std::string_view> consonants[] = {
        {"キ", "k"}, {"ク", "k"}, {"シ", "s\\:"}, {"ス", "s:"}, {"チ", "t_s\\"}, {"ツ", "t_s"},
        {"ヒ", "C:"}, {"フ", "p\\:"}, {"ピ", "p"}, {"プ", "p"},
    };
    for (const auto& [kana, consonant] : consonants)
        if (mora == kana)
            return consonant;
    return {};
}

// The moras said without their vowel: i and u between voiceless
// consonants (ガクセイ, キタ), and the す of です and ます before a pause;
// never the mora the fall comes after, whose pitch carries the accent, nor
// two in a row, which Tokyo speech avoids too.
std::vector<std::vector<bool>> devoiced(const std::vector<Phrase>& phrases)
{
    std::vector<std::vector<bool>> out(phrases.size());
    std::vector<Place> places;
    for (size_t p = 0; p < phrases.size(); ++p) {
        out[p].assign(phrases[p].moras.size(), false);
        for (size_t i = 0; i < phrases[p].moras.size(); ++i)
            places.push_back({p, i});
    }
    bool previous = false;
    for (size_t k = 0; k < places.size(); ++k) {
        const Phrase& phrase = phrases[places[k].phrase];
        const size_t i = places[k].mora;
        const std::string& mora = phrase.moras[i];
        const bool lastInPhrase = i + 1 == phrase.moras.size();
        // Nothing said after it within the run, or a mark: a pause follows.
        const bool pause = lastInPhrase && (!phrase.after.empty() || k + 1 == places.size());
        const bool next = !pause && k + 1 < places.size() && startsVoiceless(phrases[places[k + 1].phrase].moras[places[k + 1].mora]);
        const bool politeEnd = mora == "ス" && pause && i > 0 && (phrase.moras[i - 1] == "デ" || phrase.moras[i - 1] == "マ") &&
            !isQuestion(phrase.after);
        const bool nucleus = static_cast<int>(i) + 1 == phrase.nucleus;
        const bool devoice = !devoicedConsonant(mora).empty() && !nucleus && !previous && (next || politeEnd);
        out[places[k].phrase][i] = devoice;
        previous = devoice;
    }
    return out;
}

// A mark that espeak-ng says, or announces, as a word of its own, rather
// than as a pause or nothing: ・ and the like. Space, the clause and
// sentence marks and brackets only end the word before.
bool isWordOfItsOwn(std::string_view c)
{
    static constexpr std::string_view ending[] = {" ", "\t", "\n", "、", "。", "，", "．", "！", "？", "!", "?", ",", ".",
                                                  "「", "」", "『", "』", "（", "）", "(", ")", "\001", "["};
    return std::find(std::begin(ending), std::end(ending), c) == std::end(ending);
}

// What espeak-ng is given for one mora: its kana, or phonemes where
// espeak-ng's own reading is wrong. With phoneme input on, a [[ in the
// text would start phonemes: marks said as they are never hold one.
std::string spokenMora(const std::vector<Phrase>& phrases, size_t p, size_t i, bool devoice)
{
    const std::string& mora = phrases[p].moras[i];
    if (devoice)
        return "[[" + std::string(devoicedConsonant(mora)) + "]]";
    if (mora == "ッ") {
        // espeak-ng says ッ before the p-row as [h]; a short silence is the
        // closure, released by the p that follows.
        const std::string* next = i + 1 < phrases[p].moras.size() ? &phrases[p].moras[i + 1]
            : p + 1 < phrases.size() && !phrases[p + 1].moras.empty() && phrases[p].after.empty() ? &phrases[p + 1].moras[0]
                                                                                                 : nullptr;
        if (next && startsWithP(*next))
            return "[[_]]";
    }
    return mora;
}
} // namespace

EspeakText espeakText(const std::vector<Phrase>& phrases, int basePitch, int rate)
{
    const std::vector<std::vector<double>> tones = semitones(phrases);
    const std::vector<std::vector<bool>> silent = devoiced(phrases);
    // espeak-ng's pitch parameter is near logarithmic in frequency: one
    // step is about a fifth of a semitone for both voices.
    constexpr double stepsPerSemitone = 5.3;
    // How much faster the first word goes: measured on the time to the first
    // sound of stop-initial words, which it brings back to that of the word
    // said whole.
    constexpr double firstWordRate = 1.16;
    double top = 0;
    for (const auto& phrase : tones)
        for (const double tone : phrase)
            top = std::max(top, tone);
    // A speaker set high keeps the whole contour, moved down below 99.
    const double shift = std::min(0.0, 99.0 - (basePitch + top * stepsPerSemitone));
    EspeakText out{{}, basePitch, rate, {}};
    int said = -1;
    bool firstWord = true;
    // Whether the next kana goes on the word espeak-ng is in: a command,
    // phonemes and a space or mark end a word.
    bool inWord = false;
    auto wordOf = [&out, &inWord, &said](bool continues) {
        if (!inWord || !continues)
            out.wordPitches.push_back(said / stepsPerSemitone);
        inWord = continues;
    };
    for (size_t p = 0; p < phrases.size(); ++p) {
        const Phrase& phrase = phrases[p];
        for (size_t i = 0; i < phrase.moras.size(); ++i) {
            const int pitch = std::clamp(static_cast<int>(std::lround(basePitch + shift + tones[p][i] * stepsPerSemitone)), 0, 99);
            if (said < 0) {
                out.pitch = pitch;
                said = pitch;
            } else if (pitch != said) {
                char command[16];
                std::snprintf(command, sizeof command, "\001%dP", pitch);
                out.text += command;
                if (firstWord) {
                    std::snprintf(command, sizeof command, "\001%dS", rate);
                    out.text += command;
                    out.rate = static_cast<int>(std::lround(rate * firstWordRate));
                    firstWord = false;
                }
                said = pitch;
                inWord = false;
            }
            const std::string spoken = spokenMora(phrases, p, i, silent[p][i]);
            wordOf(!spoken.starts_with("[["));
            out.text += spoken;
        }
        // The control byte that starts a command, and the [ that starts
        // phonemes, are never let through from the text itself.
        for (const char c : phrase.after)
            out.text += c == '\001' || c == '[' ? ' ' : c;
        for (const std::string_view c : characters(phrase.after))
            if (isWordOfItsOwn(c))
                wordOf(false);
        if (!phrase.after.empty())
            inWord = false;
    }
    return out;
}

} // namespace accent_phrases

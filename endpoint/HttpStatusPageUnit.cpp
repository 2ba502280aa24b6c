/*
 * Builds the status page as one string, and the policy under which a browser will run it. The page
 * carries no figures itself: its script fetches /v1/status on loading and every five seconds
 * after, and redraws the sections from the JSON. When the server cannot be reached, the last
 * figures stay and only the updated line changes. Page and policy take the script from the same
 * function and the style from the same constant, so the hashes in the policy match the text sent.
 */
#include "endpoint/HttpStatusPageUnit.h"

#include "endpoint/DigestUnit.h"

#include <string_view>

#include "endpoint/HandOperationStatisticsUnit.h"

namespace {

// The policy holds a hash of this text, its first and last line breaks included. That hash admits
// the style element but no style attributes in the markup, so the script marks states by the
// classes ok, bad and warn.
constexpr char Style[] = R"CSS(
body{font-family:"Noto Sans CJK SC","WenQuanYi Zen Hei",sans-serif;margin:1.5em;color:#222;background:#fafafa}
h1{font-size:1.4em;margin:0 0 .5em}h2{font-size:1.1em;margin:1.2em 0 .4em}
table{border-collapse:collapse;background:#fff;min-width:30em}
th,td{border:1px solid #ccc;padding:.25em .6em;text-align:left;font-size:.92em}
th{background:#eee}.ok{color:#1a7f37;font-weight:bold}.bad{color:#c62828;font-weight:bold}
.warn{color:#9a5b00;font-weight:bold}[title]{cursor:help}
#updated{color:#666;font-size:.85em}dl{display:grid;grid-template-columns:max-content auto;gap:.2em 1em}
dt{font-weight:bold}dd{margin:0}
)CSS";

// The page's own texts in both languages; the document's lang attribute, set by the server from
// Accept-Language, picks one. The words of operations, results, reasons and durations come with the status,
// written by the server in that language (hand/HandWordsUnit), as the window and the listings show them.
constexpr char ScriptSource[] = R"JS(
"use strict";
const T={
zh:{title:"手牌接口服务器状态",server:"服务器",reader:"读卡器",today:"今日统计",recent:"最近 {RecentCount} 次操作",
tags:"未收回的手牌",version:"版本",started:"启动时间",uptime:"已运行",pmsPort:"PMS 端口",serving:"正在服务",
present:"已连接",absent:"未找到",missing:"缺失（只有其他读卡器：%1）",name:"名称",ready:"就绪",notReady:"未就绪",virtual:"虚拟读卡器（测试用，不是读卡器硬件）",
device:"设备",lastReason:"最近原因",operation:"操作",reason:"原因",count:"次数",time:"时间",peer:"来源",
handNo:"手牌号",result:"结果",duration:"耗时",issuedAt:"发出时间",age:"已发出",desk:"前台",none:"无",
noRegister:"未保存手牌登记",updated:"更新于",unreachable:"无法连接服务器",and:"，",hour12:false},
en:{title:"Hand-tag server status",server:"Server",reader:"Reader",today:"Today",recent:"Last {RecentCount} operations",
tags:"Tags out",version:"Version",started:"Started",uptime:"Up",pmsPort:"PMS port",serving:"serving",
present:"present",absent:"not found",missing:"missing (only other readers present: %1)",name:"Name",ready:"ready",notReady:"not ready",virtual:"virtual reader (for tests, no reader hardware)",
device:"Device",lastReason:"Last reason",operation:"Operation",reason:"Reason",count:"Count",time:"Time",peer:"Peer",
handNo:"Hand no.",result:"Result",duration:"Duration",issuedAt:"Issued",age:"Out for",desk:"Desk",none:"none",
noRegister:"no register is kept",updated:"Updated",unreachable:"server unreachable",and:", ",hour12:true}};
T.zh.more="另有 %1 个未列出";T.en.more="%1 more not listed";
const lang=document.documentElement.lang;
const L=T[lang.startsWith("zh")?"zh":"en"];
function el(tag,text,cls){const e=document.createElement(tag);if(text!==undefined)e.textContent=String(text);if(cls)e.className=cls;return e;}
function table(head,rows){const t=el("table"),r=el("tr");head.forEach(h=>r.appendChild(el("th",h)));t.appendChild(r);
rows.forEach(row=>{const tr=el("tr");row.forEach(c=>tr.appendChild(c instanceof Node?c:el("td",c)));t.appendChild(tr);});return t;}
function cell(text,good){const td=el("td",text);td.className=good?"ok":"bad";return td;}
function reason(tag,o){const e=el(tag,o.reasonText);e.title=o.reason;return e;}
function fill(id,nodes){const e=document.getElementById(id);e.replaceChildren(...nodes);}
function pairs(list){const dl=el("dl");list.forEach(([k,v])=>{dl.appendChild(el("dt",k));dl.appendChild(v instanceof Node?v:el("dd",v));});return dl;}
function show(s){
fill("server",[pairs([[L.version,s.version],[L.started,s.startTime],[L.uptime,s.uptimeText],[L.pmsPort,s.pmsPort],
[L.server,el("dd",L.serving,"ok")]])]);
const r=s.reader,state=(r.present?L.present:r.missing?L.missing.replace("%1",r.otherReaders.join(", ")):L.absent)+
L.and+(r.ready?L.ready:L.notReady);
fill("reader",[pairs([[L.reader,el("dd",(r.virtual?L.virtual+L.and:"")+state,r.ready?(r.virtual?"warn":"ok"):"bad")],
[L.name,r.name||L.none],[L.device,r.device||L.none],[L.lastReason,reason("dd",r)]])]);
fill("tags",s.tagsOut===null?[el("p",L.noRegister)]:s.tagsOut.length?[table([L.handNo,L.issuedAt,L.age,L.desk,L.peer],
s.tagsOut.map(t=>[t.handNo,t.issuedAt,t.ageText,t.desk,t.peer]))]:[el("p",L.none)]);
if(s.tagsOut&&s.tagsOutCount>s.tagsOut.length)document.getElementById("tags").appendChild(el("p",L.more.replace("%1",s.tagsOutCount-s.tagsOut.length)));
fill("today",s.today.counts.length?[table([L.operation,L.reason,L.count],s.today.counts.map(c=>[c.operationText,reason("td",c),c.count]))]:[el("p",L.none)]);
fill("recent",s.recent.length?[table([L.time,L.operation,L.result,L.handNo,L.reason,L.peer,L.duration],
s.recent.map(o=>[o.time,o.operationText,cell(o.resultText,o.ok),o.handNo,reason("td",o),o.peer,o.durationMs+" ms"]))]:[el("p",L.none)]);
fill("updated",[document.createTextNode(L.updated+" "+new Date().toLocaleTimeString(lang,{hour12:L.hour12}))]);}
async function refresh(){try{const a=await fetch("/v1/status",{cache:"no-store",credentials:"same-origin"});
if(!a.ok)throw new Error(a.status);show(await a.json());}catch(e){fill("updated",[el("span",L.unreachable,"bad")]);}}
document.title=L.title;document.getElementById("title").textContent=L.title;
["server","reader","tags","today","recent"].forEach(k=>document.getElementById("h-"+k).textContent=L[k]);
refresh();setInterval(refresh,5000);
)JS";

// The tags out come before the day's counts and the last operations: the desk's first question, in view
// without scrolling.
constexpr char Body[] = R"HTML(<h1 id="title"></h1><p id="updated"></p>
<h2 id="h-server"></h2><div id="server"></div><h2 id="h-reader"></h2><div id="reader"></div>
<h2 id="h-tags"></h2><div id="tags"></div>
<h2 id="h-today"></h2><div id="today"></div><h2 id="h-recent"></h2><div id="recent"></div>
)HTML";

// The script as served: the number of last operations it names is the one the statistics keep.
const std::string& Script()
{
    // A static local is initialised once, even when several threads make the first call, so page
    // and policy share one unchanging string.
    static const std::string script = [] {
        constexpr std::string_view placeholder = "{RecentCount}";
        std::string text = ScriptSource;
        const std::string count = std::to_string(THandOperationStatistics::RecentCount);
        // The placeholder stands once in each language's heading, so the search goes on after the
        // first hit. It resumes at the place just filled, which now holds digits and cannot match
        // again, so the loop ends. With a count of 20, "Last {RecentCount} operations" would
        // become "Last 20 operations".
        for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at))
            text.replace(at, placeholder.size(), count);
        return text;
    }();
    return script;
}

// Writes a hash source as a Content-Security-Policy expects it. The single quotes belong to the
// syntax: without them a browser would not take it as a hash. The source must be the exact text
// between the tags, without the tags.
std::string Sha256Source(const std::string& source)
{
    return std::string("'sha256-") + Base64Text(Sha256Digest(source)) + "'";
}

}  // namespace

// The lang attribute is all that the parameter changes; the script reads it to choose its texts
// and to format the time. Both languages can therefore share one policy.
std::string StatusPageHtml(bool chinese)
{
    // Nothing, not even a line break, may be added between the style or script tags and their
    // text: the browser hashes all that stands there, and a mismatch would leave the page unstyled
    // or empty. The script comes after the body because it looks up elements by id as soon as it
    // runs.
    return std::string("<!DOCTYPE html>\n<html lang=\"") + (chinese ? "zh-CN" : "en") +
           "\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width\">"
           "<title>kx720hand</title><style>" +
           Style + "</style></head><body>\n" + Body + "<script>" + Script() + "</script></body></html>\n";
}

const std::string& StatusPageSecurityPolicy()
{
    // Whatever default-src covers and no later directive allows, such as images, is blocked;
    // connect-src 'self' lets the script fetch /v1/status. The last three directives do not fall
    // back to default-src, so each is closed by itself.
    static const std::string policy = "default-src 'none'; script-src " + Sha256Source(Script()) + "; style-src " +
                                      Sha256Source(Style) +
                                      "; connect-src 'self'; base-uri 'none'; form-action 'none'; "
                                      "frame-ancestors 'none'";
    return policy;
}

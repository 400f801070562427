// The outcome texts a transfer shows the user, exactly as they are shown.
#pragma once

namespace dorvane::transfer_text {

inline constexpr char kNotInitialised[] = "没有初始化";
inline constexpr char kAlreadyRunning[] = "正在下载中……";
inline constexpr char kCannotOpenFile[] = "本地文件无法打开";
inline constexpr char kTimedOut[] = "数据下载超时，建议重试。";
inline constexpr char kUserAborted[] = "用户中止了下载";
inline constexpr char kNoRangeSupport[] = "服务器不支持断点续传！";
inline constexpr char kUnknownLength[] = "文件长度未知！";
inline constexpr char kComplete[] = "下载完毕";
// A reply whose range does not start at the end of the local file, whose body
// does not fill the range it names, or whose remote length changed.
inline constexpr char kWrongRange[] = "服务器返回的数据范围不正确！";
inline constexpr char kWriteFailed[] = "写入本地文件失败！";
inline constexpr char kLocalFileLarger[] = "本地文件比服务器上的文件大！";
inline constexpr char kVerifyFailed[] = "文件校验失败：MD5 与解析结果不符！";
inline constexpr char kNotRegularFile[] = "目标不是普通文件";
inline constexpr char kNameTooLong[] = "本地文件无法打开：文件名过长";
inline constexpr char kReservedName[] = "文件名不可用：以 .dorvane 结尾的名称留给续传记录";

// A request that failed below HTTP, by its cause.
inline constexpr char kNameNotFound[] = "网络连接失败：找不到服务器";
inline constexpr char kRefused[] = "网络连接失败：连接被拒绝";
inline constexpr char kUnreachable[] = "网络连接失败：网络不可达";
inline constexpr char kConnectTimeout[] = "网络连接失败：连接超时";
inline constexpr char kDropped[] = "网络连接失败：连接中断";
inline constexpr char kTlsFailed[] = "安全连接失败：无法建立加密连接";
inline constexpr char kCertificateFailed[] = "安全连接失败：服务器证书无法验证";
inline constexpr char kSchemeRefused[] = "下载地址无效：只支持 http 和 https 地址";
inline constexpr char kBadAddress[] = "下载地址无效：格式不正确";
inline constexpr char kTooManyRedirects[] = "服务器重定向次数过多";
inline constexpr char kReplyTooLarge[] = "服务器回复过大";
inline constexpr char kBadReply[] = "服务器回复格式不正确";
inline constexpr char kRequestFailed[] = "网络请求失败";

}  // namespace dorvane::transfer_text

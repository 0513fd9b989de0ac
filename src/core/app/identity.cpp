#include "core/app/identity.h"

#include "core/text/text.h"

namespace perdurix {

TAppIdentity MakeIdentity(std::string company, std::string product, uint32_t fileVersionMS) {
    TAppIdentity identity;
    identity.AppCompany = std::move(company);
    identity.AppProduct = std::move(product);
    identity.AppCaption = identity.AppCompany + " - " + identity.AppProduct;
    identity.AppVersion = std::to_string(fileVersionMS >> 16) + "." + std::to_string(fileVersionMS & 0xFFFF);
    return identity;
}

std::string HelpSlug(std::string_view product) {
    std::string slug = FoldAscii(product);
    for (char& c : slug) {
        if (c == ' ') {
            c = '-';
        }
    }
    return slug;
}

std::string HelpAddress(std::string_view webHost, std::string_view product) {
    return "https://" + std::string(webHost) + "/help/" + HelpSlug(product) + "/";
}

std::string DirectoryOf(std::string_view path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

namespace {

TDataPaths PathsIn(std::string folder) {
    if (folder.empty() || (folder.back() != '\\' && folder.back() != '/')) {
        folder += '\\';
    }
    return {folder, folder + "settings.ini", folder + "list.csv"};
}

}  // namespace

TDataPaths ProgramFolderPaths(std::string_view executablePath) {
    return PathsIn(DirectoryOf(executablePath));
}

TDataPaths ChooseDataFolder(std::string_view executablePath,
                            const TAppIdentity& identity,
                            IEnvironment& env) {
    const std::string programFolder = DirectoryOf(executablePath);
    if (env.IsFolderWritable(programFolder)) {
        return PathsIn(programFolder);
    }
    const std::string home = env.RoamingAppData();
    if (home.empty()) {
        return PathsIn(programFolder);
    }
    const std::string company = home + "\\" + identity.AppCompany;
    const std::string product = company + "\\" + identity.AppProduct;
    env.CreateFolder(company);
    env.CreateFolder(product);
    return PathsIn(product);
}

}  // namespace perdurix

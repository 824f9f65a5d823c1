#include "platform/mime/address_list.h"

#include <algorithm>
#include <cstddef>

namespace platform::mime {

namespace {

char lowerAscii(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isFoldingSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The scan of one address-list value, mailbox by mailbox.
class AddressScanner {
  public:
    explicit AddressScanner(std::string_view value) : value_(value) {}

    std::optional<std::vector<std::string>> scan() {
        while (pos_ < value_.size()) {
            if (!step(value_[pos_])) {
                return std::nullopt;
            }
        }
        if (inAngle_) {
            return std::nullopt;
        }
        endMailbox();
        std::sort(found_.begin(), found_.end());
        found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
        return found_;
    }

  private:
    bool step(char c) {
        // After a name-addr's closing bracket only comments and white space may come before the
        // next member: a reader could show anything else as one more address, one the outer
        // field's check never saw ("Alice <a@x> m@y").
        if (closedAngle_ && c != '(' && c != ',' && c != ';' && !isFoldingSpace(c)) {
            return false;
        }
        switch (c) {
            case '(':
                return skipComment();
            case '"':
                return takeQuotedString();
            case '<':
                if (inAngle_) {
                    return false;
                }
                inAngle_ = true;
                sawAngle_ = true;
                angle_.clear();
                break;
            case '>':
                if (!inAngle_) {
                    return false;
                }
                inAngle_ = false;
                closedAngle_ = true;
                break;
            case ':':
                // Inside brackets it ends an obsolete route (RFC 5322 section 4.4); outside, it
                // ends a group's display name.
                current().clear();
                break;
            case ',':
            case ';':
                if (inAngle_) {
                    angle_.push_back(c);
                } else {
                    endMailbox();
                }
                break;
            default:
                if (!isFoldingSpace(c)) {
                    current().push_back(lowerAscii(c));
                }
        }
        ++pos_;
        return true;
    }

    std::string& current() { return inAngle_ ? angle_ : bare_; }

    // Comments nest, and a backslash quotes the next character (RFC 5322 section 3.2.2).
    bool skipComment() {
        int depth = 0;
        for (; pos_ < value_.size(); ++pos_) {
            char c = value_[pos_];
            if (c == '\\') {
                ++pos_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                ++pos_;
                return true;
            }
        }
        return false;
    }

    bool takeQuotedString() {
        std::string& into = current();
        into.push_back('"');
        for (++pos_; pos_ < value_.size(); ++pos_) {
            char c = value_[pos_];
            if (c == '\\' && pos_ + 1 < value_.size()) {
                into.push_back(lowerAscii(value_[++pos_]));
            } else if (c == '"') {
                into.push_back('"');
                ++pos_;
                return true;
            } else if (c != '\r' && c != '\n') {
                into.push_back(lowerAscii(c));
            }
        }
        return false;
    }

    void endMailbox() {
        std::string address = sawAngle_ ? angle_ : bare_;
        if (!address.empty()) {
            found_.push_back(std::move(address));
        }
        bare_.clear();
        angle_.clear();
        sawAngle_ = false;
        closedAngle_ = false;
    }

    std::string_view value_;
    std::size_t pos_ = 0;
    bool inAngle_ = false;
    bool sawAngle_ = false;
    bool closedAngle_ = false;
    std::string bare_;   // the mailbox's text outside brackets: its address when it has none
    std::string angle_;  // the text inside its brackets
    std::vector<std::string> found_;
};

}  // namespace

std::optional<std::vector<std::string>> addrSpecSet(std::string_view value) {
    return AddressScanner(value).scan();
}

}  // namespace platform::mime
